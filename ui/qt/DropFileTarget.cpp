#include "ui/qt/QtNative.h"

#include <exception>

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>

#include "ui/UriList.h"

namespace {

int EffectsOf(Qt::DropActions actions) {
    int effects = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction) effects |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction) effects |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction) effects |= DROPEFFECT_LINK;
    return effects;
}

Qt::DropAction ActionOf(int effect) {
    switch (effect) {
    case DROPEFFECT_COPY: return Qt::CopyAction;
    case DROPEFFECT_MOVE: return Qt::MoveAction;
    case DROPEFFECT_LINK: return Qt::LinkAction;
    default: return Qt::IgnoreAction;
    }
}

std::vector<std::string> LocalFiles(const QMimeData* data) {
    const QString format = QStringLiteral("text/uri-list");
    if (data == nullptr || !data->hasFormat(format)) return {};
    return LocalFilesOfUriList(data->data(format).toStdString());
}

}  // namespace

namespace {

// Takes the drag events of the target's widget and, for a scroll area, of its viewport.
class DropEvents : public QObject {
public:
    DropEvents(TDropFileTarget* owner, QObject* parent) : QObject(parent), owner(owner) {}

    // The widget the drops arrive at: a scroll area takes them over its viewport, and over its
    // frame and scroll bars.
    static QWidget* DropWidget(QWidget* target) {
        if (auto* scrollArea = qobject_cast<QAbstractScrollArea*>(target)) return scrollArea->viewport();
        return target;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto& drag = static_cast<QDragMoveEvent&>(*event);
            const int effect = owner->EffectFor(LocalFiles(drag.mimeData()), EffectsOf(drag.possibleActions()));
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
        case QEvent::Drop:
            Drop(static_cast<QWidget*>(watched), static_cast<QDropEvent&>(*event));
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

    // `receiver` is the widget the drop arrived at: the target or its viewport.
    void Drop(QWidget* receiver, QDropEvent& event) {
        QPoint point = event.position().toPoint();
        if (receiver != target) point = receiver->mapTo(target, point);
        std::exception_ptr failure;
        const int effect = owner->Drop(LocalFiles(event.mimeData()), ShiftStateOf(event.modifiers(), event.buttons()),
                                       FromQt(point), EffectsOf(event.possibleActions()), failure);
        if (effect == DROPEFFECT_NONE) {
            event.setDropAction(Qt::IgnoreAction);
            event.ignore();
        } else {
            event.setDropAction(ActionOf(effect));
            event.accept();
        }
        // The message waits for the event loop: a dialog opened here would hold the drag source,
        // which waits for the drop to end. It goes with the target, if that goes first.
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

    TDropFileTarget* owner;
    QPointer<QWidget> target;
};

}  // namespace

// The events' object is a child of the owner's window, where it can be found by its name; the
// piece deletes it unless Qt has already (with its parent).
struct TDropFileTarget::Impl {
    explicit Impl(DropEvents* events) : events(events) {}
    ~Impl() { delete events.data(); }
    QPointer<DropEvents> events;
};

TDropFileTarget::TDropFileTarget(TComponent* Owner)
    : TComponent(Owner), impl_(std::make_unique<Impl>(new DropEvents(this, QtParentOf(Owner)))) {}

TDropFileTarget::~TDropFileTarget() {
    OnDrop = nullptr;
    SetTarget(nullptr);
}

void TDropFileTarget::NameChanged() { impl_->events->setObjectName(ToQt(Name())); }

void TDropFileTarget::Attach(TControl*, TControl* target) {
    DropEvents* events = impl_->events;
    if (events == nullptr) return;
    if (QWidget* widget = events->target) {
        for (QWidget* each : {widget, DropEvents::DropWidget(widget)}) {
            each->removeEventFilter(events);
            each->setAcceptDrops(false);
        }
        QObject::disconnect(widget, &QObject::destroyed, events, nullptr);
    }
    events->target = target != nullptr ? QtWidget(*target) : nullptr;
    if (QWidget* widget = events->target) {
        for (QWidget* each : {widget, DropEvents::DropWidget(widget)}) {
            each->installEventFilter(events);
            each->setAcceptDrops(true);
        }
        QObject::connect(widget, &QObject::destroyed, events, [this] { target_ = nullptr; });
    }
}
