#pragma once

// The Qt side of the window pieces, for the Qt implementation and its tests only: the widget
// behind each piece, and the neutral values as Qt's.

#include <QLabel>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/Widgets.h"

// A control's widget; the control deletes it unless Qt has already (with its parent).
struct TControl::Impl {
    explicit Impl(QWidget* widget) : widget(widget) {}
    virtual ~Impl() { delete widget.data(); }
    QPointer<QWidget> widget;
};

// The widget behind any control: the form's window, the scroll box's QScrollArea, the label's
// QLabel, the image view's widget.
inline QWidget* QtWidget(const TControl& control) { return control.Native().widget; }
inline QScrollArea* QtScrollArea(const TScrollBox& box) { return static_cast<QScrollArea*>(QtWidget(box)); }
inline QLabel* QtLabel(const TLabel& label) { return static_cast<QLabel*>(QtWidget(label)); }
QTimer* QtTimer(const TTimer& timer);

// The parent widget for a piece owned by `owner`: the owner's widget when it is a control.
QWidget* QtParentOf(TComponent* owner);

// Puts `content` into the box, its wheel going to the box's OnMouseWheel.
void QtSetScrollBoxContent(TScrollBox& box, QWidget* content);

inline QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string FromQt(const QString& text) { return text.toStdString(); }
inline QRect ToQt(const TRect& rect) { return QRect(rect.Left, rect.Top, rect.Width(), rect.Height()); }
inline TRect FromQt(const QRect& rect) { return Bounds(rect.x(), rect.y(), rect.width(), rect.height()); }
inline QPoint ToQt(TPoint point) { return QPoint(point.X, point.Y); }
inline TPoint FromQt(QPoint point) { return {point.x(), point.y()}; }
inline QPointF ToQt(TPointF point) { return QPointF(point.X, point.Y); }
inline TPointF FromQt(QPointF point) { return {point.x(), point.y()}; }
inline QSize ToQt(TSize size) { return QSize(size.Width, size.Height); }
inline TSize FromQt(QSize size) { return {size.width(), size.height()}; }

// The modifier keys and mouse buttons as a shift state.
TShiftState ShiftStateOf(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons = Qt::NoButton);
