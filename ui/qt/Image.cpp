/*
 * Backs an image view with a QWidget that asks the view for the pixels of each exposed rectangle
 * and paints them, and passes pointer moves and leaving to the view's handlers. ImageImpl owns the
 * widget and detaches it before deleting it. Both constructors send the picture's changes to
 * PictureChanged; the one taking a box also makes the widget the box's scrolled content.
 */
#include "ui/qt/QtNative.h"

#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

// Paints what the view gives it for the exposed part, and tells the view where the pointer goes.
class ImageWidget : public QWidget {
public:
    // Mouse tracking lets moves arrive with no button held.
    explicit ImageWidget(TImage* image) : image_(image) { setMouseTracking(true); }
    void Detach() { image_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (image_ == nullptr) return;
        TZoomedPicture::TPart part;
        // When the view gives nothing, the exposed area is left as Qt cleared it.
        if (!image_->PaintPart(FromQt(event->rect()), part)) return;
        // The QImage wraps part.Pixels without copying, so part must outlive the drawing, as it
        // does in this scope. Each row is Width * 4 bytes, computed in qsizetype: a part 1000
        // pixels wide has rows of 4000 bytes.
        const QImage pixels(reinterpret_cast<const uchar*>(part.Pixels.data()), part.Width, part.Height,
                            static_cast<qsizetype>(part.Width) * 4, QImage::Format_RGB32);
        QPainter painter(this);
        // Drawn where the view placed the part, which may differ from the exposed rectangle.
        painter.drawImage(QPoint(part.Left, part.Top), pixels);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QWidget::mouseMoveEvent(event);
        if (image_ && image_->OnMouseMove) image_->OnMouseMove(image_, FromQt(event->position()));
    }
    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        if (image_ && image_->OnMouseLeave) image_->OnMouseLeave(image_);
    }

private:
    TImage* image_;
};

struct ImageImpl : TControl::Impl {
    explicit ImageImpl(ImageWidget* view) : Impl(view), view(view) {}
    ~ImageImpl() override {
        if (view) view->Detach();
    }
    QPointer<ImageWidget> view;
};

}  // namespace

TImage::TImage(TScrollBox& box) : TControl(&box, std::make_unique<ImageImpl>(new ImageWidget(this))) {
    picture_.OnChange = [this](TPicture&) { PictureChanged(); };
    QtSetScrollBoxContent(box, QtWidget(*this));
}

TImage::TImage() : TControl(nullptr, std::make_unique<ImageImpl>(new ImageWidget(this))) {
    picture_.OnChange = [this](TPicture&) { PictureChanged(); };
}

TImage::~TImage() {
    // Cleared before the base destructor deletes the widget, so no handler runs on a
    // half-destroyed image.
    picture_.OnChange = nullptr;
    OnZoomChange = nullptr;
    OnMouseMove = nullptr;
    OnMouseLeave = nullptr;
}

void TImage::Invalidate() { QtWidget(*this)->update(); }

// Paints at once, where Invalidate only schedules a paint for the event loop.
void TImage::Repaint() { QtWidget(*this)->repaint(); }

bool TImage::PointerInside() const { return QtWidget(*this)->underMouse(); }

// The global cursor position in widget coordinates; outside the widget they can be negative or
// beyond its size.
TPointF TImage::PointerPosition() const { return FromQt(QPointF(QtWidget(*this)->mapFromGlobal(QCursor::pos()))); }
