/*
 * Backs a scroll box with a QScrollArea and turns its Qt events into the box's handlers: key
 * presses on the area, wheel turns over the viewport and content, and the scroll bars' actions and
 * moves. A BoxEvents object filters the events and is the context of the scroll bar connections,
 * so deleting it cuts them all. ScrollBoxImpl detaches and deletes it before the area goes.
 * Connect needs the Impl made first, and content must go in through QtSetScrollBoxContent so its
 * wheel is filtered too.
 */
#include "ui/qt/QtNative.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

TKey KeyOf(int key) {
    // Letters map by their offset from A: Qt::Key_C, two past Key_A, gives TKey::A + 2, so TKey's
    // letters must run A to Z in order.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<TKey>(static_cast<int>(TKey::A) + (key - Qt::Key_A));
    // Of the digits only 0 and 1 have keys; any key not listed is Other.
    switch (key) {
    case Qt::Key_Plus: return TKey::Plus;
    case Qt::Key_Equal: return TKey::Equal;
    case Qt::Key_Minus: return TKey::Minus;
    case Qt::Key_0: return TKey::Digit0;
    case Qt::Key_1: return TKey::Digit1;
    case Qt::Key_Left: return TKey::Left;
    case Qt::Key_Right: return TKey::Right;
    case Qt::Key_Up: return TKey::Up;
    case Qt::Key_Down: return TKey::Down;
    case Qt::Key_Space: return TKey::Space;
    case Qt::Key_BracketLeft: return TKey::BracketLeft;
    case Qt::Key_BracketRight: return TKey::BracketRight;
    case Qt::Key_Comma: return TKey::Comma;
    case Qt::Key_Period: return TKey::Period;
    case Qt::Key_Escape: return TKey::Escape;
    default: return TKey::Other;
    }
}

// Hands the box's keys and the wheel over its viewport and content to the box's events. A wheel
// turned over the content reaches the content first, over the empty part of the box the viewport;
// keys go to the box, which holds the focus.
class BoxEvents : public QObject {
public:
    BoxEvents(TScrollBox* box, QScrollArea* area) : box_(box), area_(area) {}
    void Detach() { box_ = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once detached, every event goes on to Qt untouched.
        if (box_ == nullptr) return false;
        if (event->type() == QEvent::KeyPress && watched == area_) {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            // The key is taken only when a handler exists and returns true; otherwise Qt handles
            // it, as in scrolling by the arrow keys.
            return box_->OnKeyDown && box_->OnKeyDown(KeyOf(key.key()), ShiftStateOf(key.modifiers()));
        }
        // Wheel events at the area itself pass on; only those at the viewport or the content are
        // handled here.
        if (event->type() != QEvent::Wheel || watched == area_) return false;
        const auto& wheel = static_cast<const QWheelEvent&>(*event);
        // The handler gets viewport coordinates whichever widget took the wheel: with the content
        // scrolled to (-200, -50) in the viewport, content point (300, 100) becomes (100, 50).
        const QPoint point = static_cast<QWidget*>(watched)->mapTo(area_->viewport(), wheel.position().toPoint());
        // The vertical turn wins; a purely horizontal one gives its x instead.
        const int delta = wheel.angleDelta().y() != 0 ? wheel.angleDelta().y() : wheel.angleDelta().x();
        // With no handler, or one returning false, the event goes on and Qt scrolls the area.
        return box_->OnMouseWheel &&
               box_->OnMouseWheel(delta, ShiftStateOf(wheel.modifiers(), wheel.buttons()), FromQt(point));
    }

private:
    TScrollBox* box_;
    QScrollArea* area_;
};

struct ScrollBoxImpl : TControl::Impl {
    // Null until Connect makes the filter.
    explicit ScrollBoxImpl(QScrollArea* area) : Impl(area), events(nullptr) {}
    ~ScrollBoxImpl() override {
        // Nothing the box's deletion sets off reaches the piece that goes.
        if (events) {
            events->Detach();
            // Deleted only if Qt has not already deleted it; the QPointer is null then.
            delete events.data();
        }
    }
    QPointer<BoxEvents> events;
};

QScrollArea* MakeArea(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    // The content shows at the top left, on the form's colour.
    area->viewport()->setBackgroundRole(QPalette::Window);
    area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return area;
}

QScrollBar* BarOf(const TScrollBox& box, TScrollBarKind bar) {
    QScrollArea* area = QtScrollArea(box);
    return bar == TScrollBarKind::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
}

void Connect(TScrollBox* box) {
    QScrollArea* area = QtScrollArea(*box);
    auto impl = static_cast<ScrollBoxImpl*>(&box->Native());
    impl->events = new BoxEvents(box, area);
    // The area gets the keys, since it holds the focus; the viewport gets the wheel over the empty
    // part of the box.
    area->installEventFilter(impl->events);
    area->viewport()->installEventFilter(impl->events);
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        // Qt sends actionTriggered only for the user's use of a bar, never for SetPosition;
        // valueChanged below comes for both.
        QObject::connect(bar, &QScrollBar::actionTriggered, impl->events, [box] {
            if (box->OnUserScroll) box->OnUserScroll(box);
        });
        QObject::connect(bar, &QScrollBar::valueChanged, impl->events, [box] {
            if (box->OnPositionChange) box->OnPositionChange(box);
        });
    }
}

}  // namespace

TScrollBox::TScrollBox(TForm& parent)
    : TControl(&parent, std::make_unique<ScrollBoxImpl>(MakeArea(QtWidget(parent)))) {
    Connect(this);
}

// With no parent the area is a window of its own.
TScrollBox::TScrollBox() : TControl(nullptr, std::make_unique<ScrollBoxImpl>(MakeArea(nullptr))) { Connect(this); }

TScrollBox::~TScrollBox() {
    // Cleared before the components go, so nothing their destruction sets off reaches a
    // half-destroyed box.
    OnUserScroll = nullptr;
    OnPositionChange = nullptr;
    OnKeyDown = nullptr;
    OnMouseWheel = nullptr;
    DestroyComponents();
}

int TScrollBox::Position(TScrollBarKind bar) const { return BarOf(*this, bar)->value(); }

void TScrollBox::SetPosition(TScrollBarKind bar, int position) { BarOf(*this, bar)->setValue(position); }

bool TScrollBox::Tracking(TScrollBarKind bar) const { return BarOf(*this, bar)->hasTracking(); }

void TScrollBox::SetTracking(TScrollBarKind bar, bool tracking) { BarOf(*this, bar)->setTracking(tracking); }

TSize TScrollBox::ClientSize() const { return FromQt(QtScrollArea(*this)->viewport()->size()); }

TSize TScrollBox::ClientSizeWithoutScrollBars() const {
    QScrollArea* area = QtScrollArea(*this);
    // The frame counts on both sides: an area 400 x 300 with a frame width of 1 gives 398 x 298,
    // the client size if no scroll bar showed.
    const int frame = 2 * area->frameWidth();
    return {area->width() - frame, area->height() - frame};
}

void TScrollBox::SetFocus() { QtScrollArea(*this)->setFocus(); }

void QtSetScrollBoxContent(TScrollBox& box, QWidget* content) {
    QScrollArea* area = QtScrollArea(box);
    area->setWidget(content);
    // The content's wheel reaches the filter before the viewport's; this relies on Connect having
    // made the events object, as both constructors do.
    content->installEventFilter(static_cast<ScrollBoxImpl&>(box.Native()).events);
}
