/*
 * Backs a form with a top-level QWidget that passes its resizes and window-state changes to the
 * form's handlers. FormImpl owns the window through the control's Impl and detaches it before
 * deleting it, so no event reaches a form that is going. The form's destructor clears its handlers
 * and destroys its components first. Caption, font, showing, maximising and bringing to the front
 * all act on that one window.
 */
#include "ui/qt/QtNative.h"

#include <QEvent>
#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>

namespace {

// The window, handing its resizes and state changes to the form.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form) {}
    // Before the form goes: no event reaches it after.
    void Detach() { form_ = nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Called after Qt's own handling, so the handler already sees the new size.
        if (form_ && form_->OnResize) form_->OnResize(form_);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // Only window-state changes reach the handler; every other change event stops at Qt.
        if (event->type() == QEvent::WindowStateChange && form_ && form_->OnWindowStateChange)
            form_->OnWindowStateChange(form_);
    }

private:
    TForm* form_;
};

struct FormImpl : TControl::Impl {
    explicit FormImpl(FormWindow* window) : Impl(window), window(window) {}
    ~FormImpl() override {
        // Runs before the base Impl's destructor deletes the window, so events sent while it is
        // deleted find no form.
        if (window) window->Detach();
    }
    QPointer<FormWindow> window;
};

// Dereferences without a check: the window must still exist.
QWidget& WindowOf(const TForm& form) { return *QtWidget(form); }

}  // namespace

TForm::TForm(TComponent* Owner) : TControl(Owner, std::make_unique<FormImpl>(new FormWindow(this))) {
    // A form's colour is the button face, which its controls show through.
    QWidget& window = WindowOf(*this);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    window.setPalette(colours);
}

TForm::~TForm() {
    // Cleared before the components go, so nothing their destruction sets off calls into a
    // half-destroyed form.
    OnResize = nullptr;
    OnWindowStateChange = nullptr;
    DestroyComponents();
}

std::string TForm::Caption() const { return FromQt(WindowOf(*this).windowTitle()); }

void TForm::SetCaption(const std::string& caption) { WindowOf(*this).setWindowTitle(ToQt(caption)); }

// Always 96, whatever the screen.
int TForm::PixelsPerInch() const { return 96; }

void TForm::SetFont(const std::string& family, int pixelSize) {
    QFont font(ToQt(family));
    // The size is in pixels, not points.
    font.setPixelSize(pixelSize);
    WindowOf(*this).setFont(font);
}

void TForm::Show() { WindowOf(*this).show(); }

bool TForm::Maximized() const { return WindowOf(*this).isMaximized(); }

bool TForm::Minimized() const { return WindowOf(*this).isMinimized(); }

bool TForm::FullScreen() const { return WindowOf(*this).isFullScreen(); }

void TForm::Maximize() {
    QWidget& window = WindowOf(*this);
    if (!window.isMaximized()) {
        // The window system maximises in its own time; taking the size now lets the caller see the
        // maximised client area.
        const QRect frame = window.frameGeometry();
        const QRect client = window.geometry();
        // The frame's border on each side. Qt's right() and bottom() are the last pixel for both
        // rectangles, so their differences line up: frame (0,0)-(1009,809) around client
        // (8,31)-(1001,801) gives margins 8, 31, 8, 8.
        const QMargins decoration(client.left() - frame.left(), client.top() - frame.top(),
                                  frame.right() - client.right(), frame.bottom() - client.bottom());
        // With no screen the size stays, and only the state below is set.
        if (QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry().marginsRemoved(decoration));
    }
    // Drops the minimised bit and keeps any other state bits, such as full screen.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void TForm::BringToForeground() {
    QWidget& window = WindowOf(*this);
    // Raised before it is activated, so the window comes to the top as well as taking the focus.
    window.raise();
    window.activateWindow();
}
