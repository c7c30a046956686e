#include "platform/widgets.h"

#include <cstring>
#include <exception>
#include <new>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>

#include "platform/errors.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {
    picture_.OnChange = [this](TPicture&) { PictureChanged(); };
}

TImage::~TImage() { picture_.OnChange = nullptr; }

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FollowPictureSize();
}

void TImage::Repaint() { repaint(); }

void TImage::PictureChanged() {
    FollowPictureSize();
    update();
}

void TImage::FollowPictureSize() {
    if (!autoSize_) return;
    const int width = picture_.Width();
    const int height = picture_.Height();
    if (width > 0 && height > 0 && size() != QSize(width, height)) resize(width, height);
}

namespace {

// The rows of `area` of an 8-bit bitmap, as an indexed image on the bitmap's colour table.
QImage Indexed8Part(const TBitmap& bitmap, const QRect& area) {
    QImage image(area.size(), QImage::Format_Indexed8);
    QList<QRgb> colors(256, qRgb(0, 0, 0));
    const std::vector<RGBQUAD>& table = bitmap.ColorTable();
    for (size_t index = 0; index < table.size() && index < 256; ++index) {
        colors[static_cast<qsizetype>(index)] =
            qRgb(table[index].rgbRed, table[index].rgbGreen, table[index].rgbBlue);
    }
    image.setColorTable(colors);
    for (int row = 0; row < area.height(); ++row) {
        std::memcpy(image.scanLine(row), bitmap.ScanLine(area.top() + row) + area.left(),
                    static_cast<size_t>(area.width()));
    }
    return image;
}

// The rows of `area` of a 24-bit bitmap, whose pixels are blue, green, red.
QImage Bgr24Part(const TBitmap& bitmap, const QRect& area) {
    QImage image(area.size(), QImage::Format_RGB888);
    for (int row = 0; row < area.height(); ++row) {
        const uint8_t* source = bitmap.ScanLine(area.top() + row) + 3 * area.left();
        uint8_t* target = image.scanLine(row);
        for (int column = 0; column < area.width(); ++column, source += 3, target += 3) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
        }
    }
    return image;
}

}  // namespace

void TImage::paintEvent(QPaintEvent* event) {
    lastPainted_ = QRect();
    auto* bitmap = dynamic_cast<const TBitmap*>(picture_.Graphic());
    if (bitmap == nullptr) return;
    const QRect area = event->rect() & QRect(0, 0, bitmap->Width(), bitmap->Height());
    if (area.isEmpty()) return;

    QImage part;
    switch (bitmap->PixelFormat()) {
    case pf8bit: part = Indexed8Part(*bitmap, area); break;
    case pf24bit: part = Bgr24Part(*bitmap, area); break;
    default: return;
    }
    QPainter painter(this);
    painter.drawImage(area.topLeft(), part);
    lastPainted_ = area;
}

TDropFileTarget::TDropFileTarget(QObject* owner) : QObject(owner) {}

TDropFileTarget::~TDropFileTarget() { SetTarget(nullptr); }

QWidget* TDropFileTarget::DropWidget() const {
    if (auto* scrollArea = qobject_cast<QAbstractScrollArea*>(target_)) return scrollArea->viewport();
    return target_;
}

void TDropFileTarget::SetTarget(QWidget* target) {
    if (target_ == target) return;
    if (target_ != nullptr) {
        for (QWidget* widget : {target_, DropWidget()}) {
            widget->removeEventFilter(this);
            widget->setAcceptDrops(false);
        }
        disconnect(target_, &QObject::destroyed, this, nullptr);
    }
    target_ = target;
    if (target_ != nullptr) {
        // A scroll area takes drops over its viewport, and over its frame and scroll bars.
        for (QWidget* widget : {target_, DropWidget()}) {
            widget->installEventFilter(this);
            widget->setAcceptDrops(true);
        }
        connect(target_, &QObject::destroyed, this, [this] { target_ = nullptr; });
    }
}

std::vector<std::string> TDropFileTarget::LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasFormat(QStringLiteral("text/uri-list"))) return files;
    // The list names each file by a percent-encoded URI; decoding the bytes ourselves keeps
    // names that are not valid in the locale's encoding exactly as they are.
    const QList<QByteArray> lines = data->data(QStringLiteral("text/uri-list")).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (!line.toLower().startsWith("file:")) return {};
        QByteArray rest = line.mid(5);
        if (rest.startsWith("//")) {
            const qsizetype pathStart = rest.indexOf('/', 2);
            if (pathStart < 0) return {};
            const QByteArray host = rest.mid(2, pathStart - 2).toLower();
            if (!host.isEmpty() && host != "localhost") return {};
            rest = rest.mid(pathStart);
        }
        const qsizetype end = rest.indexOf('?') >= 0 ? rest.indexOf('?') : rest.indexOf('#');
        if (end >= 0) rest.truncate(end);
        const QByteArray path = QByteArray::fromPercentEncoding(rest);
        if (!path.startsWith('/') || path.contains('\0')) return {};
        files.emplace_back(path.constData(), static_cast<size_t>(path.size()));
    }
    return files;
}

int TDropFileTarget::EffectFor(const QDropEvent& event) const {
    if (LocalFiles(event.mimeData()).empty()) return DROPEFFECT_NONE;
    const Qt::DropActions offered = event.possibleActions();
    if ((DragTypes & dtCopy) && (offered & Qt::CopyAction)) return DROPEFFECT_COPY;
    if ((DragTypes & dtMove) && (offered & Qt::MoveAction)) return DROPEFFECT_MOVE;
    if ((DragTypes & dtLink) && (offered & Qt::LinkAction)) return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
}

namespace {

Qt::DropAction ActionOf(int effect) {
    switch (effect) {
    case DROPEFFECT_COPY: return Qt::CopyAction;
    case DROPEFFECT_MOVE: return Qt::MoveAction;
    case DROPEFFECT_LINK: return Qt::LinkAction;
    default: return Qt::IgnoreAction;
    }
}

TShiftState ShiftStateOf(const QDropEvent& event) {
    TShiftState state = 0;
    const Qt::KeyboardModifiers keys = event.modifiers();
    const Qt::MouseButtons buttons = event.buttons();
    if (keys & Qt::ShiftModifier) state |= ssShift;
    if (keys & Qt::AltModifier) state |= ssAlt;
    if (keys & Qt::ControlModifier) state |= ssCtrl;
    if (buttons & Qt::LeftButton) state |= ssLeft;
    if (buttons & Qt::RightButton) state |= ssRight;
    if (buttons & Qt::MiddleButton) state |= ssMiddle;
    return state;
}

}  // namespace

bool TDropFileTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto& drag = static_cast<QDragMoveEvent&>(*event);
        const int effect = EffectFor(drag);
        if (effect == DROPEFFECT_NONE) {
            drag.ignore();
        } else {
            drag.setDropAction(ActionOf(effect));
            drag.accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        Drop(static_cast<QWidget*>(watched), static_cast<QDropEvent&>(*event));
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void TDropFileTarget::Drop(QWidget* receiver, QDropEvent& event) {
    int effect = EffectFor(event);
    if (effect == DROPEFFECT_NONE) {
        event.ignore();
        return;
    }
    files_ = LocalFiles(event.mimeData());
    QPoint point = event.position().toPoint();
    if (receiver != target_) point = receiver->mapTo(target_, point);
    std::exception_ptr failure;
    try {
        if (OnDrop) OnDrop(this, ShiftStateOf(event), point, effect);
    } catch (...) {
        // A failed drop has no effect; the drag source learns it from the ignored drop.
        failure = std::current_exception();
        effect = DROPEFFECT_NONE;
    }
    if (effect == DROPEFFECT_NONE) {
        event.setDropAction(Qt::IgnoreAction);
        event.ignore();
    } else {
        event.setDropAction(ActionOf(effect));
        event.accept();
    }
    // The message waits for the event loop: a dialog opened here would hold the drag source,
    // which waits for the drop to end.
    if (failure) {
        QMetaObject::invokeMethod(
            this,
            [failure] {
                try {
                    std::rethrow_exception(failure);
                } catch (...) {
                    HandleApplicationException();
                }
            },
            Qt::QueuedConnection);
    }
}

namespace {

QString MessageOfCurrentException() {
    try {
        throw;
    } catch (const Exception& error) {
        return QString::fromLocal8Bit(error.Message().c_str());
    } catch (const std::bad_alloc&) {
        return QString::fromLocal8Bit(EOutOfMemory().Message().c_str());
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

void HandleApplicationException() {
    const QString message = std::current_exception() ? MessageOfCurrentException()
                                                      : QStringLiteral("Unknown error");
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Skyvane"), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
