// SPDX-License-Identifier: GPL-3.0-or-later
// The texts a window shows, as the accessibility tree gives them to a screen
// reader, for tests only.
//
// A Qt "generic" plugin: loaded into a Qt program with
//
//     QT_PLUGIN_PATH=<folder holding generic/>  QT_QPA_GENERIC_PLUGINS=zarvowindowtexts
//
// it watches every window the program shows and, when one is shown, appends
// one line per static text in it (a label's text, as QAccessible reports its
// name; a tool tip is a window holding one such text, with no title) to the
// file named by ZARVO_WINDOW_TEXTS:
//
//     <window title>\t<text>
//
// with a line break inside a text written as "\n". A test reads what a box
// says this way without knowing how the program builds the box.
//
// When ZARVO_WINDOW_CONTROLS names a file, the controls a user acts on (push
// buttons, check boxes, lists, text fields, spin boxes and page tabs) are
// written there too, each time a window or a part of it (a page brought to
// the front) is shown, once the events of that showing have been handled:
//
//     <window title>\t<role>\t<name>\t<x> <y> <width> <height>
//
// with the role "button", "check box", "list", "text", "spin box" or "tab",
// the name a screen reader gives the control (a button's text; a field's
// label) and its place in the window's own coordinates, as an X tool's
// window-relative pointer moves take them. Controls that are not visible
// are left out, so the last line for a control gives its place as shown.

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class WindowTexts final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                if (widget->isWindow())
                    write(widget);
                scheduleControls(widget->window());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void append(const char* variable, const QByteArray& lines)
    {
        QFile file(QString::fromLocal8Bit(qgetenv(variable)));
        if (!lines.isEmpty() && !file.fileName().isEmpty()
            && file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(lines);
    }

    static void collect(QAccessibleInterface* node, const QString& title, QByteArray& lines)
    {
        if (!node)
            return;
        const QString text = node->text(QAccessible::Name);
        const QAccessible::Role role = node->role();
        if ((role == QAccessible::StaticText || role == QAccessible::ToolTip) && !text.isEmpty()) {
            QString escaped = text;
            escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            lines += (title + QLatin1Char('\t') + escaped + QLatin1Char('\n')).toUtf8();
        }
        for (int i = 0; i < node->childCount(); ++i)
            collect(node->child(i), title, lines);
    }

    static void write(QWidget* window)
    {
        QByteArray lines;
        collect(QAccessible::queryAccessibleInterface(window), window->windowTitle(), lines);
        append("ZARVO_WINDOW_TEXTS", lines);
    }

    static const char* controlRole(QAccessible::Role role)
    {
        switch (role) {
        case QAccessible::PushButton:
            return "button";
        case QAccessible::CheckBox:
            return "check box";
        case QAccessible::ComboBox:
            return "list";
        case QAccessible::EditableText:
            return "text";
        case QAccessible::SpinBox:
            return "spin box";
        case QAccessible::PageTab:
            return "tab";
        default:
            return nullptr;
        }
    }

    static void collectControls(QAccessibleInterface* node, const QString& title, QPoint origin,
                                QByteArray& lines)
    {
        if (!node || node->state().invisible)
            return;
        const QString name = node->text(QAccessible::Name);
        const QRect place = node->rect().translated(-origin);
        if (const char* role = controlRole(node->role()); role && !name.isEmpty() && !place.isEmpty()) {
            lines += QStringLiteral("%1\t%2\t%3\t%4 %5 %6 %7\n")
                         .arg(title, QLatin1String(role), name)
                         .arg(place.x())
                         .arg(place.y())
                         .arg(place.width())
                         .arg(place.height())
                         .toUtf8();
        }
        for (int i = 0; i < node->childCount(); ++i)
            collectControls(node->child(i), title, origin, lines);
    }

    // Writes the controls of `window` once the events that showed it, or a
    // part of it, have been handled (its layout has placed everything).
    void scheduleControls(QWidget* window)
    {
        if (qEnvironmentVariableIsEmpty("ZARVO_WINDOW_CONTROLS") || pending_.contains(window))
            return;
        pending_.append(window);
        QTimer::singleShot(0, this, [this, raw = window, window = QPointer<QWidget>(window)] {
            pending_.removeAll(raw);
            if (!window || !window->isVisible())
                return;
            QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
            if (!root)
                return;
            QByteArray lines;
            collectControls(root, window->windowTitle(), root->rect().topLeft(), lines);
            append("ZARVO_WINDOW_CONTROLS", lines);
        });
    }

    QList<QWidget*> pending_;
};

class WindowTextsPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_texts.json")
public:
    QObject* create(const QString&, const QString&) override
    {
        auto* texts = new WindowTexts;
        QCoreApplication::instance()->installEventFilter(texts);
        return texts;
    }
};

} // namespace

#include "window_texts.moc"
