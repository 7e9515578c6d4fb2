#pragma once

#include <QMouseEvent>
#include <QRect>

// Tells a left click apart from other presses and releases: the left button pressed on the
// widget, then released (over `area`, for widgets that cancel a click released elsewhere).
class LeftClick
{
public:
    void press(const QMouseEvent *event) { m_pressed = event->button() == Qt::LeftButton; }

    // True when `event` completes a left click; every release ends the press.
    bool release(const QMouseEvent *event)
    {
        const bool click = m_pressed && event->button() == Qt::LeftButton;
        m_pressed = false;
        return click;
    }
    bool release(const QMouseEvent *event, const QRect &area)
    {
        return release(event) && area.contains(event->position().toPoint());
    }

private:
    bool m_pressed = false;
};
