/*
 * Runs the program on Qt: the application object whose event loop is the program's run, a wait
 * cursor that lasts as long as its object, the locale's decimal separator, and an error box for an
 * exception.
 */
#include "ui/qt/QtNative.h"

#include <exception>

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

struct TApplication::Impl {
    // QApplication keeps `argc` by reference, so the caller's argc and argv must outlive the
    // application.
    Impl(int& argc, char** argv) : application(argc, argv) {}
    QApplication application;
};

TApplication::TApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {}

TApplication::~TApplication() = default;

int TApplication::Run() { return impl_->application.exec(); }

// Override cursors stack in Qt, so each wait cursor undoes exactly its own in the destructor, and
// nested ones unwind in order.
TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

std::string DecimalSeparator() { return FromQt(QLocale().decimalPoint()); }

void HandleApplicationException() {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Skyvane"), ToQt(ExceptionMessage()), QMessageBox::Ok,
                    QApplication::activeWindow());
    // Only while an exception is current does the box get the detail as informative text;
    // otherwise it shows the message alone.
    if (std::current_exception()) box.setInformativeText(ToQt(ExceptionDetail()));
    box.exec();
}
