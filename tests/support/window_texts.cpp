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

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QWidget>

namespace {

class WindowTexts final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow())
                write(widget);
        }
        return QObject::eventFilter(watched, event);
    }

private:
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
        QFile file(QString::fromLocal8Bit(qgetenv("ZARVO_WINDOW_TEXTS")));
        if (!lines.isEmpty() && !file.fileName().isEmpty()
            && file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(lines);
    }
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
