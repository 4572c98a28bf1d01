// SPDX-License-Identifier: GPL-3.0-or-later
#include "Main.h"

#include "PttOutput.h"

#include "Error.h"
#include "LinkLabel.h"
#include "KeyingLog.h"
#include "KeyingLogDialog.h"
#include "SetupDialog.h"
#include "SyncMark.h"
#include "SystemParts.h"
#include "Version.h"
#include "support/FakeClockSync.h"
#include "support/Fakes.h"
#include "support/Station.h"
#include "support/ModalBoxes.h"
#include "support/Inbox.h"
// Hamlib is loaded in-process where its headers are (Linux); the Windows
// build talks to rigctld alone.
#if __has_include(<hamlib/rig.h>)
#include "HamlibLibrary.h"
#define ZARVO_HAMLIB_IN_PROCESS 1
#endif
#include "ClockText.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace zarvo {
namespace {

using fake::CallLog;
using fake::Lines;
using test::Station;

// The file is compared byte for byte, so the order of the keys counts as well as their values.
// Left and Top are the position the window is expected to take on a first start, and Period=1 is
// the "30 s" entry.
const QByteArray kFirstStartFile = "[ZARVO]\nOutputPort=0\nPeriod=1\nTX1st=0\nLeft=197\nTop=110\n";

// A path that cannot be opened, such as a missing file or a folder, gives "<missing>", so a check
// can tell it from a file that exists but is empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the whole content. The ASSERT makes this helper return void and leaves just the helper
// when it fails: the calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Stands in for the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // QDesktopServices finds the handler by the method name "open" at run time, so it has to stay
    // invokable and keep its name and its QUrl argument.
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
};

// A fresh working directory holding the driver file, a settings path inside
// it, and fake outputs that log what reaches the lines.
struct MainWindowTest : ::testing::Test {
    // Declared before settings, which is built from its path, and so destroyed after it and after
    // the stations.
    QTemporaryDir dir;
    QString oldCurrent = QDir::currentPath();
    QString settings = dir.filePath(QStringLiteral("zarvo.ini"));
    CallLog log;
    fake::Clock clock;
    // The state every test starts with: synchronised, within 12 ms. A test that needs another
    // state changes it before create(), because the window reads the source once as it starts.
    fake::ClockSync clockSync{{true, std::chrono::milliseconds(12)}};
    // Handed to each Station as create() makes it, for ports that must fail during the creation
    // steps. For a station already running, tests call outputs.serial.setOpenError instead.
    std::string serialOpenError;
    // One station for each window made. Earlier ones stay alive until the fixture goes, so a
    // window still held by the test keeps a valid engine; the helpers below work on the newest
    // one.
    std::vector<std::unique_ptr<Station>> stations;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir::setCurrent(dir.path());
        // An empty file is enough, since only its presence counts. Without it the creation steps
        // show an error box and queue the end of the program.
        writeFile(dir.filePath(kDriverFileName), {});
    }
    // Runs before dir is destroyed, so the process is not left standing in a removed folder and
    // the next fixture records a working directory that exists.
    void TearDown() override { QDir::setCurrent(oldCurrent); }

    // A window as the program makes it, with its creation steps run, and
    // everything they set off on the engine's thread done.
    std::unique_ptr<TForm_Main> create()
    {
        // Has to come before the window, because engine() returns the engine of the last station
        // in the list.
        stations.push_back(std::make_unique<Station>(log, clock, serialOpenError));
        auto form = std::make_unique<TForm_Main>(engine(), clockSync, settings);
        // The creation steps look for the driver file in this folder, so it is set before they
        // run.
        form->setDriverFolder(dir.path());
        form->FormCreate();
        settle();
        return form;
    }
    KeyingEngine& engine() { return stations.back()->engine; }
    KeyingController& keying() { return engine().controller(); }

    // Waits until the engine has done what it was told, then lets the window
    // show what the engine told it.
    void settle()
    {
        // The engine goes first and the event loop second: what the engine reports to the window
        // arrives as queued events, and processing them earlier would miss the latest ones. A
        // failure here returns from settle() alone, not from the test.
        ASSERT_TRUE(stations.back()->settle());
        QCoreApplication::processEvents();
    }
    // Reads the engine's state on its own thread.
    int currentPort()
    {
        int port = 0;
        engine().call([&] { port = keying().CurrentPort(); }, std::chrono::seconds(5));
        return port;
    }
    bool pttOn()
    {
        bool on = false;
        engine().call([&] { on = keying().PTTOn(); }, std::chrono::seconds(5));
        return on;
    }
    // Runs one engine tick by hand. The clock does not move by itself, so a test sets or advances
    // it first.
    void tick()
    {
        stations.back()->tick();
        settle();
    }

    // Focus and shortcuts work only in the active window, so tests that send keys through the
    // window call this first. Like settle(), a failed wait leaves just the helper.
    static void showActive(TForm_Main& form)
    {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
};

TEST_F(MainWindowTest, ControlsAsLaidOut)
{
    auto form = create();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ZARVO"));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form->frameGeometry().width(), 70);
    EXPECT_EQ(form->height(), 175);
    // Equal minimum and maximum sizes leave the user nothing to resize.
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";

    // The name is the widget's object name, by which findChild looks it up, so renaming a control
    // in the window breaks its row here.
    struct Control { const char* name; QRect geometry; QString text; QString hint; };
    const Control controls[] = {
        {"Label_OutputPort", {0, 16, 57, 13}, "&Output Port:", "PTT port"},
        // The first tick, run by the start of keying, shows the clock's time.
        {"Label_Time", {0, 0, 63, 13}, "12:00:00",
         "Auto PTT off\nClock synchronised by a time service, within ±12 ms"},
        {"Label_Period", {0, 120, 33, 13}, "Perio&d:", "Duration of transmission period"},
        {"Label_HomePage", {16, 160, 25, 13}, "ublo", "Go to UBLO home page"},
        {"CheckBox_AutoPTT", {0, 56, 65, 17}, "&Auto PTT", "Autostart PTT"},
        {"ComboBox_OutputPort", {0, 32, 60, 21}, "LPT1", "PTT port"},
        {"Button_PTT", {0, 90, 63, 25}, "&PTT Now",
         "PTT now and set \"Auto PTT\" and \"TX 1st\" accordingly"},
        {"CheckBox_First", {0, 72, 57, 17}, "&TX 1st", "Transmit in first period"},
        {"ComboBox_Period", {0, 136, 60, 21}, "30 s", "Duration of transmission period"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* widget = form->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr);
        // Labels other than the clock field take their text's size.
        if (qobject_cast<QLabel*>(widget) && widget != form->Label_Time) {
            // A label's width depends on the font in use, so just its position is compared with
            // the table; its size is compared with what the text asks for.
            EXPECT_EQ(widget->pos(), c.geometry.topLeft());
            EXPECT_EQ(widget->size(), widget->sizeHint());
        } else {
            EXPECT_EQ(widget->geometry(), c.geometry);
        }
        EXPECT_EQ(widget->toolTip(), c.hint);
        QString text;
        // Each kind of control keeps its caption in a different place. For a list it is the entry
        // selected at the start, so the rows "LPT1" and "30 s" check the default selection too.
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* list = qobject_cast<QComboBox*>(widget))
            text = list->currentText();
        EXPECT_EQ(text, c.text);
    }

    QStringList ports, periods;
    for (int i = 0; i < form->ComboBox_OutputPort->count(); ++i)
        ports << form->ComboBox_OutputPort->itemText(i);
    for (int i = 0; i < form->ComboBox_Period->count(); ++i)
        periods << form->ComboBox_Period->itemText(i);
    // The position in this list is the number stored as OutputPort: LPT1 to LPT3 are 0 to 2, COM1
    // to COM8 are 3 to 10, then CAT 11, CM108 12 and GPIO 13. OutputPort=4 in later tests is
    // therefore COM2, and 6 is COM4.
    EXPECT_EQ(ports.join(' '), "LPT1 LPT2 LPT3 COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 CAT CM108 GPIO");
    // There are five entries, not six: the last one is "2,5 min" with a decimal comma, which looks
    // like the separator of the joined text. Their stored numbers are 0 to 4.
    EXPECT_EQ(periods.join(','), "15 s,30 s,1 min,2 min,2,5 min");
    // A second window on the same engine, without FormCreate(), so nothing has started keying or
    // ticked yet.
    EXPECT_EQ(TForm_Main(engine(), clockSync, settings).Label_Time->text(), QStringLiteral("00:00:00"))
        << "the text as laid out, before the first tick";
    EXPECT_EQ(form->ComboBox_OutputPort->maxVisibleItems(), 8);

    EXPECT_FALSE(form->CheckBox_AutoPTT->isChecked());
    // Green stands for a released line; later tests expect red while it is keyed.
    EXPECT_EQ(form->Label_Time->palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_EQ(form->Label_Time->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_TRUE(form->Label_Time->font().bold());
    EXPECT_TRUE(form->Label_HomePage->font().underline());
    EXPECT_EQ(form->Label_HomePage->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

TEST_F(MainWindowTest, TabWalksTheControlsInOrderFromTheOutputList)
{
    auto form = create();
    showActive(*form);
    // The first control stands again at the end, so the last Tab must wrap round.
    const QWidget* order[] = {form->ComboBox_OutputPort, form->CheckBox_AutoPTT,
                              form->CheckBox_First, form->Button_PTT, form->ComboBox_Period,
                              form->ComboBox_OutputPort};
    EXPECT_EQ(QApplication::focusWidget(), order[0]);
    // Starts at 1 because entry 0 has the focus before the first Tab is pressed.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        // The key goes to the window rather than to a widget, so Qt itself passes it to whichever
        // control has the focus.
        QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
}

TEST_F(MainWindowTest, AltKeysReachTheirControls)
{
    auto form = create();
    showActive(*form);
    QWindow* window = form->windowHandle();

    // The letter belongs to a label, "Perio&d:", and the focus goes on to the list beside it;
    // "&Output Port:" works the same way.
    QTest::keyClick(window, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->ComboBox_Period);
    QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->ComboBox_OutputPort);

    QTest::keyClick(window, Qt::Key_T, Qt::AltModifier);
    // A button reached by its Alt key is clicked with a short animation and toggles when that
    // ends, so the state has to be waited for. The labels above move the focus at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->CheckBox_First->isChecked(); }));
    EXPECT_EQ(QApplication::focusWidget(), form->CheckBox_First);
    QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->CheckBox_AutoPTT->isChecked(); }));
    QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->CheckBox_AutoPTT->isChecked(); }));

    // "PTT Now" at 12:00:40 with "30 s": a second period, so "TX 1st" goes off.
    clock.set(QTime(12, 0, 40));
    QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->CheckBox_AutoPTT->isChecked(); }));
    // Alt+T switched this box on above, so the check sees "PTT Now" switch it off: with 30 s
    // periods, second 40 lies in the second one.
    EXPECT_FALSE(form->CheckBox_First->isChecked());
}

// A click is a request to the engine, not a copy of the box: "PTT Now" and
// then a click on "TX 1st" before the window has heard what "PTT Now" did
// turn "TX 1st" over from what the engine holds, and both the engine and
// the box end with it off.
TEST_F(MainWindowTest, TwoClicksWithNoEventProcessingBetweenThemBothCount)
{
    writeFile(settings, "[ZARVO]\nOutputPort=0\nPeriod=1\nTX1st=0\n");
    clock.set(QTime(12, 0, 7)); // a first period of "30 s"
    auto form = create();
    showActive(*form);
    ASSERT_FALSE(form->CheckBox_First->isChecked());
    QTest::mouseClick(form->Button_PTT, Qt::LeftButton);
    // The engine has taken "PTT Now" in ("TX 1st" on); the window has not
    // yet run the events that say so.
    KeyingInputs held;
    ASSERT_TRUE(engine().call([&] { held = keying().inputs(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(held.first);
    ASSERT_FALSE(form->CheckBox_First->isChecked());
    QTest::mouseClick(form->CheckBox_First, Qt::LeftButton);
    settle();
    ASSERT_TRUE(engine().call([&] { held = keying().inputs(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(held.first);
    EXPECT_TRUE(held.autoPTT);
    EXPECT_FALSE(form->CheckBox_First->isChecked());
    EXPECT_TRUE(form->CheckBox_AutoPTT->isChecked());
}

TEST_F(MainWindowTest, EscClearsAutoPttWhateverHasTheFocusAndKeepsTheWindowOpen)
{
    auto form = create();
    showActive(*form);
    QWidget* focusTargets[] = {form->ComboBox_OutputPort, form->CheckBox_AutoPTT,
                               form->CheckBox_First, form->Button_PTT, form->ComboBox_Period};
    for (QWidget* target : focusTargets) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        // Each round starts with the box off, because Esc cleared it in the round before, so the
        // click switches it on.
        form->CheckBox_AutoPTT->click();
        settle();
        // Proves that automatic keying really reached the engine; otherwise the check after Esc
        // could pass without anything having been cleared.
        ASSERT_TRUE(keying().inputs().autoPTT);
        // Sent with Shift held, so the key has to work with a modifier too. The popup case below
        // sends it plain.
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape, Qt::ShiftModifier);
        settle();
        EXPECT_FALSE(form->CheckBox_AutoPTT->isChecked());
        EXPECT_TRUE(form->isVisible());
    }

    // With the list open, the key arrives in the list's own popup window.
    form->CheckBox_AutoPTT->click();
    form->ComboBox_Period->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(form->CheckBox_AutoPTT->isChecked());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindowTest, EscInTheErrorBoxClosesItAndLeavesAutoPttAsItWas)
{
    auto form = create();
    showActive(*form);
    form->CheckBox_AutoPTT->click();
    settle();
    // Set after create(), so the creation steps run without error and it is the next attempt to
    // open a serial port that fails.
    stations.back()->outputs.serial.setOpenError("ie_Open - device already open");

    // Whenever the box is up, Esc is pressed in it.
    int escapes = 0;
    // The box holds up the code that raised it, so the line after settle() is not reached while it
    // is open. A timer still fires inside the box's own event loop and can press the key there.
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Once closed, the box is no longer the visible modal widget, so later timeouts do nothing
        // and escapes counts boxes, not timeouts.
        if (box && box->isVisible()) {
            QTest::keyClick(box, Qt::Key_Escape);
            ++escapes;
        }
    });
    presser.start(5);
    // With the old text selected, the first typed letter replaces it; otherwise "COM1" would be
    // added to "LPT1".
    form->ComboBox_OutputPort->lineEdit()->selectAll();
    QTest::keyClicks(form->ComboBox_OutputPort->lineEdit(), QStringLiteral("COM1"));
    settle();
    presser.stop();
    EXPECT_EQ(escapes, 1) << "the opening error was shown once and closed by Esc";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Esc in the main window would have cleared this, so it still being set shows that the box
    // kept the key to itself.
    EXPECT_TRUE(form->CheckBox_AutoPTT->isChecked());
    EXPECT_TRUE(keying().inputs().autoPTT);
}

TEST_F(MainWindowTest, TypedTextSelectsTheMatchingEntryOrNoneAndRunsTheHandler)
{
    auto form = create();
    showActive(*form);
    // Drops the release of LPT1 from the creation steps, so the first line seen below comes from
    // typing.
    log.clear();

    form->ComboBox_OutputPort->lineEdit()->selectAll();
    QTest::keyClicks(form->ComboBox_OutputPort->lineEdit(), QStringLiteral("COM2"));
    settle();
    EXPECT_EQ(form->ComboBox_OutputPort->itemIndex(), 4);
    EXPECT_EQ(currentPort(), 4);
    EXPECT_EQ(form->ComboBox_OutputPort->count(), kPortCount);
    // On the way to "COM2" the field read "C", "CO", "COM" (no entry) first.
    EXPECT_EQ(log.lines().front(), "write 0x37A 0xA");
    EXPECT_EQ(log.lines().back(), "open");

    QTest::keyClick(form->ComboBox_OutputPort->lineEdit(), Qt::Key_X);
    settle();
    // The "x" is added at the end and makes "COM2x", which no longer matches: the selection drops
    // to -1 and the engine follows.
    EXPECT_EQ(form->ComboBox_OutputPort->itemIndex(), -1);
    EXPECT_EQ(currentPort(), -1);
    QTest::keyClick(form->ComboBox_OutputPort->lineEdit(), Qt::Key_Return);
    // An editable QComboBox by default adds the typed text as a new entry on Enter, which would
    // shift the numbers that stand for ports in the settings file.
    EXPECT_EQ(form->ComboBox_OutputPort->count(), kPortCount) << "Enter adds no entry";
    EXPECT_EQ(form->ComboBox_OutputPort->currentText(), QStringLiteral("COM2x"));

    log.clear();
    form->ComboBox_OutputPort->setItemIndex(1);
    settle();
    EXPECT_TRUE(log.lines().empty()) << "selecting from the program runs no handler";
    // The engine keeps the -1 it was given by typing, although the list now shows entry 1. A test
    // that wants the engine to follow has to type or click.
    EXPECT_EQ(currentPort(), -1);
}

TEST_F(MainWindowTest, FirstStartWritesTheLaidOutValuesAndReadsThemBackUnchanged)
{
    auto form = create();
    EXPECT_EQ(readFile(settings), kFirstStartFile);
    EXPECT_EQ(form->ComboBox_OutputPort->itemIndex(), 0);
    EXPECT_EQ(form->ComboBox_Period->itemIndex(), 1);
    EXPECT_FALSE(form->CheckBox_First->isChecked());
    EXPECT_EQ(form->pos(), QPoint(197, 110));
    // One single write: the line of LPT1 is put in its released state, and nothing is keyed by
    // starting up.
    EXPECT_EQ(log.lines(), Lines{"write 0x37A 0xA"});
}

TEST_F(MainWindowTest, SettingsFileTextsGiveTheseControls)
{
    struct Case {
        const char* name;
        QByteArray file;
        int port, period;
        bool first;
        QPoint position;
    };
    // A window stored off every screen comes back at the primary screen's nearest edge.
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    // A missing or unreadable number counts as 0, not as the laid-out default: without a Period
    // key the list shows entry 0, although a first start shows entry 1. "$3" is read as 3, "+02"
    // as 2, and a TX1st of -1 counts as on. Numbers past the last entry, 14 for ports and 5 for
    // periods, give no selection. In the last case a screen area from 0 to 767 gives 767 + 1 - 175
    // = 593, which puts the window's lower edge on the screen's.
    const Case cases[] = {
        {"stored values", "[ZARVO]\nOutputPort=5\nPeriod=4\nTX1st=1\nLeft=300\nTop=40\n", 5, 4,
         true, {300, 40}},
        {"no Period key", "[ZARVO]\nOutputPort=1\nTX1st=0\nLeft=197\nTop=110\n", 1, 0, false,
         {197, 110}},
        {"empty file", "", 0, 0, false, {0, 0}},
        {"other section only", "[Other]\nOutputPort=3\n", 0, 0, false, {0, 0}},
        {"hexadecimal and signs", "[ZARVO]\nOutputPort=$3\nPeriod=+02\nTX1st=-1\n", 3, 2, true,
         {0, 0}},
        {"not integers", "[ZARVO]\nOutputPort=3.0\nPeriod=two\nTX1st=true\n", 0, 0, false,
         {0, 0}},
        {"no selection", "[ZARVO]\nOutputPort=-1\nPeriod=-1\n", -1, -1, false, {0, 0}},
        {"beyond the lists", "[ZARVO]\nOutputPort=14\nPeriod=5\n", -1, -1, false, {0, 0}},
        {"outside every screen", "[ZARVO]\nLeft=-3000\nTop=5000\n", 0, 0, false,
         {primary.left(), primary.bottom() + 1 - 175}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(settings, c.file);
        // The window of the round before was destroyed without being closed, so its save did not
        // run and cannot have touched the file just written.
        auto form = create();
        EXPECT_EQ(form->ComboBox_OutputPort->itemIndex(), c.port);
        EXPECT_EQ(form->ComboBox_Period->itemIndex(), c.period);
        EXPECT_EQ(form->CheckBox_First->isChecked(), c.first);
        EXPECT_EQ(form->pos(), c.position);
        // The engine gets the same number as the list, including -1 for no port.
        EXPECT_EQ(currentPort(), c.port);
        EXPECT_EQ(readFile(settings), c.file) << "loading writes nothing";
        EXPECT_FALSE(form->CheckBox_AutoPTT->isChecked());
    }
}

// A file edited by hand, with comments after its values as the README
// prints them: the window reads the values, and closing writes them back
// with their comments and spacing.
TEST_F(MainWindowTest, ClosingKeepsTheCommentsAfterTheValues)
{
    writeFile(settings, "[ZARVO]\nOutputPort=4      ; COM2: the transceiver's PTT\nPeriod=2 # 1 min\n"
                        "TX1st=1\t; first\nLeft=10 ;x\nTop=20\n");
    auto form = create();
    EXPECT_EQ(form->ComboBox_OutputPort->itemIndex(), 4);
    EXPECT_EQ(form->ComboBox_Period->itemIndex(), 2);
    EXPECT_TRUE(form->CheckBox_First->isChecked());
    showActive(*form);
    form->move(120, 80);
    EXPECT_TRUE(form->close());
    QCoreApplication::processEvents();
    EXPECT_EQ(readFile(settings), "[ZARVO]\nOutputPort=4      ; COM2: the transceiver's PTT\nPeriod=2 # 1 min\n"
                                  "TX1st=1\t; first\nLeft=120 ;x\nTop=80\n");
}

TEST_F(MainWindowTest, ClosingReleasesClosesThenSavesKeepingOtherLines)
{
    // TX1st, Left and Top are left out on purpose, so the save has to add them, and the comment
    // and the foreign section have to survive it.
    writeFile(settings, "; station 2\n[ZARVO]\nOutputPort=4\nPeriod=0\n[Devices]\nCOM2=/dev/ttyUSB0\n");
    auto form = create();
    showActive(*form);
    // One second into the first 15 s period: with "TX 1st" on, switching on "Auto PTT" keys at
    // once, so there is a keyed line to release on closing.
    clock.set(QTime(12, 0, 1));
    form->CheckBox_First->click();
    form->CheckBox_AutoPTT->click();
    settle();
    ASSERT_TRUE(pttOn());
    EXPECT_EQ(form->Label_Time->palette().color(QPalette::Window), QColor(255, 0, 0));
    form->move(120, 80);
    log.clear();

    EXPECT_TRUE(form->close());
    QCoreApplication::processEvents();
    // The order matters: the line is dropped before the port is closed.
    EXPECT_EQ(log.lines(), (Lines{"rts 0", "close"}));
    EXPECT_EQ(form->Label_Time->palette().color(QPalette::Window), QColor(0, 255, 0));
    // Keys that existed keep their place, and the new ones follow them inside their own section,
    // ahead of [Devices].
    EXPECT_EQ(readFile(settings), "; station 2\n[ZARVO]\nOutputPort=4\nPeriod=0\nTX1st=1\n"
                                  "Left=120\nTop=80\n[Devices]\nCOM2=/dev/ttyUSB0\n");

    // A typed period that matches no entry is saved as "-1", which gives no
    // selection at the next start.
    auto next = create();
    next->ComboBox_Period->lineEdit()->selectAll();
    // Typing runs the list's handler, as it does for an operator, and neither "9" nor the full
    // text is an entry.
    QTest::keyClicks(next->ComboBox_Period->lineEdit(), QStringLiteral("9 s"));
    EXPECT_TRUE(next->close());
    EXPECT_TRUE(readFile(settings).contains("\nPeriod=-1\n"));
    auto third = create();
    EXPECT_EQ(third->ComboBox_Period->itemIndex(), -1);
    EXPECT_EQ(third->ComboBox_Period->currentText(), QString());
}

TEST_F(MainWindowTest, AFailedSaveKeepsTheWindowOpenWithTheLineReleased)
{
    writeFile(settings, "[ZARVO]\nOutputPort=3\n");
    auto form = create();
    showActive(*form);
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(QDir().mkdir(settings)); // a folder where the file belongs: fails for root too
    form->CheckBox_AutoPTT->click();
    settle();
    log.clear();

    test::ModalBoxes boxes;
    EXPECT_FALSE(form->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(log.lines(), Lines{"close"});
    EXPECT_EQ(form->Label_Time->palette().color(QPalette::Window), QColor(0, 255, 0));
    // Nothing keys while the window stays open after the abandoned close.
    EXPECT_FALSE(form->CheckBox_AutoPTT->isChecked());
    log.clear();
    clock.set(QTime(12, 0, 31));
    tick();
    EXPECT_TRUE(log.lines().empty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("ZARVO by UBLO"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(settings)));
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].buttons, QStringList{"OK"});
}

TEST_F(MainWindowTest, AnErrorInTheCreationStepsSkipsTheRest)
{
    struct Case { const char* name; bool settingsIsFolder; CallLog expected; int period; };
    const Case cases[] = {
        // The first-run write fails: nothing is loaded and keying never starts.
        {"first-run write fails", true, {}, 1},
        // The stored COM port will not open: it is listed, and shown not set up.
        {"serial port will not open", false, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(settings).removeRecursively();
        QFile::remove(settings);
        if (c.settingsIsFolder) {
            ASSERT_TRUE(QDir().mkdir(settings));
        } else {
            writeFile(settings, "[ZARVO]\nOutputPort=6\nPeriod=4\n");
            serialOpenError = "ie_BadId - Specified comport doesn't exist\nCOM4 is /dev/ttyS3";
        }
        log.clear();
        test::ModalBoxes boxes;
        auto form = create();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("ZARVO by UBLO"));
        EXPECT_EQ(boxes.shown[0].text,
                  c.settingsIsFolder ? QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(settings))
                                     : QStringLiteral("ie_BadId - Specified comport doesn't exist.\n"
                                                      "COM4 is /dev/ttyS3"))
            << "the full stop ends the message; the line below names the device";
        EXPECT_EQ(form->ComboBox_Period->itemIndex(), c.period);
        EXPECT_EQ(currentPort(), c.settingsIsFolder ? 0 : 6);
        EXPECT_EQ(form->Label_Time->troubleShown(), !c.settingsIsFolder);
        const Lines lines = log.lines();
        EXPECT_FALSE(std::count(lines.begin(), lines.end(), "write 0x37A 0xA") ||
                     std::count(lines.begin(), lines.end(), "open"));
    }
}

TEST_F(MainWindowTest, AMissingDriverFileEndsTheProgramWithoutTheCloseSteps)
{
    // The file counts only beside the executable (here the window's driver
    // folder, dir), not in the working directory the program starts in.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    struct Case { const char* name; bool driverIsFolder; bool settingsExist; bool inWorkingDir; };
    const Case cases[] = {
        {"no file, no settings", false, false, false},
        {"no file, settings kept", false, true, false},
        {"a folder of that name", true, true, false},
        {"only in the working directory", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case leaves the process in the other folder, and the removals below use a bare
        // file name, so the working directory has to be set back first.
        QDir::setCurrent(dir.path());
        QFile::remove(kDriverFileName);
        // Clears the folder made by the "a folder of that name" case, which QFile::remove does not
        // delete.
        QDir().rmdir(kDriverFileName);
        if (c.driverIsFolder) {
            ASSERT_TRUE(QDir().mkdir(kDriverFileName));
        }
        if (c.inWorkingDir) {
            writeFile(QDir(elsewhere.path()).filePath(kDriverFileName), {});
            QDir::setCurrent(elsewhere.path());
        }
        const QByteArray stored = "[ZARVO]\nOutputPort=2\n";
        QFile::remove(settings);
        if (c.settingsExist)
            writeFile(settings, stored);
        log.clear();

        test::ModalBoxes boxes;
        auto form = create();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, kApplicationTitle);
        EXPECT_EQ(boxes.shown[0].text,
                  QStringLiteral("ZARVO cannot start because the ZLPORTIO.sys file is missing! "
                                 "ZARVO will terminate."));
        EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.shown[0].buttons, QStringList{"OK"});
        // With no settings the first-start file is still written, so the missing driver does not
        // cut the creation steps short.
        EXPECT_EQ(readFile(settings), c.settingsExist ? stored : kFirstStartFile);

        // The rest of the creation steps ran: the stored output's line is released.
        EXPECT_EQ(log.lines(), Lines{c.settingsExist ? "write 0x3BE 0xA" : "write 0x37A 0xA"});
        // The end is queued: the event loop ends as soon as it runs, and the
        // close steps never do.
        form->show();
        log.clear();
        // Returns only because the end was queued beforehand; if it were not, the test would hang
        // here.
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(log.lines().empty());
        // The stored text has no TX1st, Left or Top. A save on closing would have added them, so
        // an unchanged file shows that the save did not run.
        EXPECT_EQ(readFile(settings), c.settingsExist ? stored : kFirstStartFile);
    }
}

TEST_F(MainWindowTest, TheHomePageLinkOpensTheAddress)
{
    UrlCatcher catcher;
    // Registered for https alone, so the test also depends on the home page address using that
    // scheme.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    auto form = create();
    showActive(*form);
    QTest::mouseClick(form->Label_HomePage, Qt::LeftButton);
    // Taken back before the catcher goes out of scope, as QDesktopServices would otherwise keep a
    // pointer to a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(kHomePageUrl)});
}

TEST_F(MainWindowTest, TheClockFieldShowsWhetherTheClockIsSynchronised)
{
    using namespace std::chrono_literals;
    struct Case { const char* name; ClockSyncState state; bool marked; QString hint; };
    // Being synchronised is not enough to go unmarked: with the same service a bound of 12 ms
    // passes and 1200 ms is marked. The hint words the two marked cases differently.
    const Case cases[] = {
        {"synchronised, small bound", {true, 12ms}, false,
         "Clock synchronised by a time service, within ±12 ms"},
        {"synchronised, large bound", {true, 1200ms}, true,
         "Clock synchronised by a time service, but only within ±1200 ms: keying follows "
         "this computer's clock"},
        {"not synchronised", {false, 16s}, true,
         "Clock not synchronised by a time service: keying follows this computer's clock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clockSync.state = c.state;
        auto form = create();
        EXPECT_EQ(form->Label_Time->syncMarked(), c.marked);
        EXPECT_EQ(form->Label_Time->toolTip(), "Auto PTT off\n" + c.hint);
        // The mark hides neither the time nor the field's colour: the
        // middle of the field keeps its colour.
        const QImage shown = form->Label_Time->grab().toImage();
        // The fake clock stands at 12:00:00, the start of a period, so the progress band has no
        // width yet and cannot colour this pixel near the lower left corner.
        EXPECT_EQ(shown.pixelColor(1, shown.height() - 2), kReleasedBackground);
        // The sync mark sits in the upper left corner, so this pixel differs from the background
        // exactly when the mark is drawn.
        EXPECT_EQ(shown.pixelColor(1, 1) != kReleasedBackground, c.marked);
    }
    // Read at start, not on the keying path: ticks read nothing.
    const int reads = clockSync.reads;
    auto form = create();
    // One read for each window made, counted from the number reached in the loop above.
    EXPECT_EQ(clockSync.reads, reads + 1);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(clockSync.reads, reads + 1);
}

TEST_F(MainWindowTest, TheClockFieldShowsThisMachinesRealSyncState)
{
    // The state of the machine running the test is unknown, so no fixed result is expected: the
    // window is compared with what describe() makes of the same source.
    const std::unique_ptr<ClockSyncSource> system = makeClockSync();
    stations.push_back(std::make_unique<Station>(log, clock, serialOpenError));
    // Built by hand, since create() would pass the fake source. The source is declared earlier and
    // so outlives the window that refers to it.
    TForm_Main form(engine(), *system, settings);
    form.setDriverFolder(dir.path());
    form.FormCreate();
    const ClockSyncView expected = describe(system->read());
    EXPECT_EQ(form.Label_Time->syncMarked(), expected.marked);
    EXPECT_TRUE(form.Label_Time->toolTip().endsWith(expected.hint));
}

TEST_F(MainWindowTest, AWatchdogStopIsMarkedUntilTheNextKeyOrClick)
{
    using namespace std::chrono_literals;
    writeFile(settings, "[ZARVO]\nOutputPort=0\nPeriod=0\nTX1st=1\nTxWatchdog=1\n");
    // The window's own locale differs from the one the engine formats in:
    // the hint's time is the engine's text, not one the window made.
    const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    auto form = create();
    showActive(*form);
    clock.set({12, 0, 1});
    form->CheckBox_AutoPTT->click();
    settle();
    ASSERT_TRUE(pttOn());
    clock.advance(61s);
    tick();
    EXPECT_FALSE(pttOn());
    EXPECT_FALSE(form->CheckBox_AutoPTT->isChecked());
    EXPECT_TRUE(form->Label_Time->watchdogMarked());
    QString engineHint;
    ASSERT_TRUE(engine().call([&] { engineHint = keying().view().watchdogHint; }, 5s));
    EXPECT_TRUE(engineHint.startsWith("The TX watchdog stopped automatic keying at "));
    EXPECT_TRUE(engineHint.contains(form->Label_Time->text())) << "the time as the field shows it";
    EXPECT_TRUE(form->Label_Time->toolTip().split(u'\n').contains(engineHint))
        << form->Label_Time->toolTip().toStdString();
    EXPECT_EQ(log.lines().back(), "write 0x37A 0xA");

    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, QPoint(50, 150));
    settle();
    EXPECT_FALSE(form->Label_Time->watchdogMarked()) << "the next click clears the mark";
}

// An asserted TX inhibit input is the field's inhibit mark and a line of its
// hint, not trouble of the output; it goes when the input clears.
TEST_F(MainWindowTest, AnInhibitIsMarkedOnTheFieldWhileTheInputIsAsserted)
{
    // No hold after the input clears: the mark goes with it.
    writeFile(settings, "[ZARVO]\nOutputPort=0\nPeriod=0\n[Inhibit]\nInput=COM3:CTS\nActiveLow=0\nHoldMs=0\n");
    auto form = create();
    showActive(*form);
    ASSERT_TRUE(stations.back()->reportInhibit(true));
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Label_Time->inhibitMarked(); }));
    EXPECT_FALSE(form->Label_Time->troubleShown());
    EXPECT_TRUE(form->Label_Time->toolTip().contains("\nTX inhibited: COM3 CTS is asserted"))
        << form->Label_Time->toolTip().toStdString();

    ASSERT_TRUE(stations.back()->reportInhibit(false));
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Label_Time->inhibitMarked(); }));
}

// The band and the words follow the engine's time and the controls: the
// band's width and colour in the grabbed field, the hint and the
// accessibility tree's description of the field.
TEST_F(MainWindowTest, TheClockFieldShowsThePeriodsProgressInABandAndInWords)
{
    writeFile(settings, "[ZARVO]\nOutputPort=0\nPeriod=1\nTX1st=0\n");
    clock.set(QTime(12, 0, 7));
    auto form = create();
    showActive(*form);
    ClockField* field = form->Label_Time;
    const int bottom = field->height() - 1;
    // Just the first line of the hint tells the progress; sync, inhibit and trouble texts follow
    // on lines of their own.
    const auto firstLine = [&] { return field->toolTip().section(u'\n', 0, 0); };

    struct Step { const char* name; QTime at; bool autoPTT; int period; int band; QColor background; QString words; };
    const QColor darkGreen = kReleasedBackground.darker(ClockField::kBandDarkness);
    const QColor darkRed = kKeyedBackground.darker(ClockField::kBandDarkness);
    // The band is the elapsed share of the period across the field's 63 pixels, rounded: 7 of 30 s
    // gives 14.7, so 15; 18 of 30 s gives 37.8, so 38; 15 of 150 s gives 6.3, so 6. With "TX 1st"
    // off the second period transmits: 12:00:48 is 18 s into it with 12 s left, and 12:02:45 is
    // 165 s after the hour, 15 s into the second 2,5 min period with 135 s, or 2:15, left.
    const Step steps[] = {
        {"Auto PTT off", {12, 0, 7}, false, 1, 15, kReleasedBackground, "Auto PTT off"},
        {"receiving", {12, 0, 7}, true, 1, 15, kReleasedBackground,
         "Receiving, next transmission at 12:00:30 (in 0:23)"},
        {"transmitting", {12, 0, 48}, true, 1, 38, kKeyedBackground, "Transmitting, 0:12 left"},
        {"2,5 min", {12, 2, 45}, true, 4, 6, kKeyedBackground, "Transmitting, 2:15 left"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A click toggles, so it is made only when the state differs from the one the step needs.
        if (form->CheckBox_AutoPTT->isChecked() != step.autoPTT)
            form->CheckBox_AutoPTT->click();
        if (form->ComboBox_Period->itemIndex() != step.period) {
            form->ComboBox_Period->lineEdit()->selectAll();
            // Typed rather than set with setItemIndex(), which runs no handler and would leave the
            // engine on the old period.
            QTest::keyClicks(form->ComboBox_Period->lineEdit(), form->ComboBox_Period->itemText(step.period));
        }
        clock.set(step.at);
        tick();
        EXPECT_EQ(firstLine(), step.words);
        EXPECT_EQ(field->bandWidth(), step.band);
        const QImage shown = field->grab().toImage();
        const QColor band = step.background.darker(ClockField::kBandDarkness);
        // The last pixel of the band and one just past its end, on the field's bottom row, pin the
        // drawn width to the reported one: for 15 these are pixels 14 and 16.
        EXPECT_EQ(shown.pixelColor(step.band - 1, bottom), band);
        EXPECT_EQ(shown.pixelColor(step.band + 1, bottom), step.background);
        EXPECT_TRUE(band == darkGreen || band == darkRed);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(accessible, nullptr);
        // A screen reader gets the same words as the tooltip, so a change to one has to reach the
        // other.
        EXPECT_EQ(accessible->text(QAccessible::Description), field->toolTip());
    }

    // Esc: the words say so at once, without waiting for the next second.
    QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    // No tick() here: the hint has to change because of the key alone.
    settle();
    EXPECT_EQ(firstLine(), "Auto PTT off");
}

// The engine formats the time once and works out the band and the words;
// the field shows them as they come, and reads nothing back from its text.
// In every locale of Qt's data a keyed field at a known instant has its
// band and its words, whatever its digits look like.
TEST(ClockFieldViewTest, EveryLocaleGivesTheBandAndTheWordsOfAKeyedField)
{
    const QLocale before;
    ClockField field(QStringLiteral("00:00:00"));
    field.resize(63, 13);
    fake::Clock clock;
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 300);
    QStringList wrong;
    for (const QLocale& locale : locales) {
        QLocale::setDefault(locale);
        // Made for each locale: a worker's late report goes to its own inbox.
        CallLog log;
        fake::Outputs outputs{log};
        test::Inbox inbox;
        PttOutput output{outputs.factory(), [&](std::function<void()> op) { inbox.post(std::move(op)); },
                         [&] { return clock.steadyTime(); }};
        KeyingController keying{output, clock};
        // "15 s", TX 1st: 12:00:07 is 7 s into a transmit period.
        clock.set({12, 0, 7, 300});
        keying.StartKeying({false, true, 0, 0});
        keying.CheckBox_AutoPTTClick();
        ASSERT_TRUE(inbox.runUntil([&] { return keying.outputSettled(); }));
        const KeyingView& view = keying.view();
        field.showView(view);
        const QString expectedText = locale.toString(QTime(12, 0, 7), longTimeFormat(locale));
        if (view.line != ConfirmedLine::Keyed || view.timeText != expectedText || field.text() != expectedText
            || field.bandWidth() != 29 // 7/15 of 63
            || field.toolTip().section(u'\n', 0, 0) != QStringLiteral("Transmitting, 0:08 left")
            || field.palette().color(QPalette::Window) != kKeyedBackground)
            wrong << locale.name() + QStringLiteral(": ") + field.text() + QStringLiteral(" / ") + field.toolTip();
    }
    QLocale::setDefault(before);
    EXPECT_EQ(wrong, QStringList{});
}

TEST_F(MainWindowTest, AnOutputNotSetUpIsMarkedInTheCornerAndNamedInTheHint)
{
    // Number 6 is COM4, the name expected in the hint below.
    writeFile(settings, "[ZARVO]\nOutputPort=6\n");
    serialOpenError = "ie_BadId - Specified comport doesn't exist";
    // Catches the box that the failed opening raises during create(), as nobody is there to close
    // it.
    test::ModalBoxes boxes;
    auto form = create();
    ClockField* field = form->Label_Time;
    ASSERT_TRUE(field->troubleShown());
    const QStringList lines = field->toolTip().split(u'\n');
    EXPECT_EQ(lines.first(), "Auto PTT off");
    EXPECT_TRUE(lines.last().startsWith("COM4")) << lines.last().toStdString();
    const QImage shown = field->grab().toImage();
    const QRect square = clockMarkSquare(ClockMark::Trouble, field->rect());
    // The mark is a square with an edge one pixel wide: its corner pixel shows the edge colour,
    // and one pixel further in the fill begins.
    EXPECT_EQ(shown.pixelColor(square.topLeft()), kClockMarkEdge);
    EXPECT_EQ(shown.pixelColor(square.topLeft() + QPoint(1, 1)), kClockMarkFill);
    EXPECT_EQ(shown.pixelColor(1, 1), kReleasedBackground) << "the sync mark's corner stays clear";
}

// An error box about an output leaves the clock field in sight: the field
// goes on showing the line's state while the box waits for the operator.
TEST_F(MainWindowTest, AnErrorBoxLeavesTheClockFieldInSight)
{
    auto form = create();
    showActive(*form);
    // A box of several lines, taller than the window's middle: centred on
    // the window, it would cover the field.
    stations.back()->outputs.serial.setOpenError(
        "No permission to open /dev/ttyUSB0\nIt belongs to the group dialout.\nAdd yourself to it:\n"
        "sudo adduser $USER dialout\nthen log out and in again,\nor restart the computer,\nand start ZARVO again.\nCOM2 is /dev/ttyUSB0");
    test::ModalBoxes boxes;
    form->ComboBox_OutputPort->lineEdit()->selectAll();
    QTest::keyClicks(form->ComboBox_OutputPort->lineEdit(), QStringLiteral("COM2"));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }));
    // Turned into screen coordinates, because the recorded frame of the box is in those and not in
    // the window's own.
    const QRect field(form->Label_Time->mapToGlobal(QPoint(0, 0)), form->Label_Time->size());
    EXPECT_FALSE(boxes.shown.front().frame.intersects(field))
        << "box at " << boxes.shown.front().frame.y() << ", field at " << field.y();
}

// Below the field, or above it where the screen ends; always on the screen.
TEST(ErrorBoxPlaceTest, ClearOfTheFieldAndOnTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize box(400, 86);
    for (const QRect& field : {QRect(20, 60, 70, 13), QRect(980, 740, 70, 13), QRect(0, 0, 70, 13)}) {
        const QRect placed(clearOf(field, box, screen), box); // the frame, title bar included
        EXPECT_FALSE(placed.intersects(field)) << field.x() << "," << field.y();
        EXPECT_TRUE(screen.contains(placed.topLeft()) && placed.right() <= screen.right())
            << field.x() << "," << field.y();
    }
}

TEST_F(MainWindowTest, TheSetupShortcutOpensTheDialogWhoseTestPttKeysAndWhoseOkStores)
{
    writeFile(settings, "[ZARVO]\nOutputPort=4\nPeriod=0\n");
    auto form = create();
    showActive(*form);
    log.clear();

    // Within the dialog: hold Test PTT on COM2 with DTR as the keying line,
    // let go, then OK.
    bool ran = false;
    QTimer driver;
    driver.start(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        SetupDialog* dialog = form->setupDialog();
        // The timer may fire before the dialog is up; it then simply tries again 10 ms later.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before anything else, since the waits below run the event loop and would let the
        // timer start these steps a second time.
        driver.stop();
        // Whatever fails below, the dialog closes and the test goes on.
        const std::unique_ptr<SetupDialog, void (*)(SetupDialog*)> closer(
            dialog, [](SetupDialog* d) { if (d->isVisible()) d->reject(); });
        // Number 4 is COM2, the output the rest of this function expects by name.
        dialog->showOutput(4);
        auto* keyLine = dialog->findChild<QComboBox*>(QStringLiteral("keyLine"));
        ASSERT_NE(keyLine, nullptr);
        keyLine->setCurrentIndex(keyLine->findText(QStringLiteral("DTR"), Qt::MatchStartsWith));
        auto* test = dialog->findChild<QPushButton*>(QStringLiteral("testPtt"));
        auto* result = dialog->findChild<QLabel*>(QStringLiteral("testPttHint"));
        ASSERT_NE(result, nullptr);
        // Press and release are sent apart, because the button keys for as long as it is held and
        // a plain click would leave no time to look.
        QTest::mousePress(test, Qt::LeftButton);
        settle();
        EXPECT_TRUE(pttOn()) << "held down: keyed";
        // The dialog shows the keyed state the engine reported, and the output.
        EXPECT_TRUE(QTest::qWaitFor([&] { return test->property("keyed").toBool(); }, 5000));
        EXPECT_EQ(test->text(), QStringLiteral("COM2 keyed"));
        EXPECT_EQ(test->palette().color(QPalette::Button), kKeyedBackground);
        QTest::mouseRelease(test, Qt::LeftButton);
        settle();
        EXPECT_FALSE(pttOn());
        // The property follows the engine's report, which settle() has delivered by now, and not
        // the mouse button itself.
        EXPECT_FALSE(test->property("keyed").toBool());
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->text() == "COM2 keyed and released"; }, 5000))
            << result->text().toStdString();
        dialog->accept();
        ran = true;
    });
    QTest::keyClick(form->windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(ran) << "Ctrl+, opened the setup dialog";
    settle();
    const Lines lines = log.lines();
    // The search for "dtr 0" starts from where "dtr 1" was found, so a release logged before the
    // keying does not count. If "dtr 1" is missing, the second check fails as well.
    const auto keyed = std::find(lines.begin(), lines.end(), "dtr 1");
    EXPECT_TRUE(keyed != lines.end()) << "keyed on DTR";
    EXPECT_TRUE(std::find(keyed, lines.end(), "dtr 0") != lines.end()) << "and released";
    EXPECT_EQ(lines.back(), "open") << "COM2 set up again with the lines stored";
    const QByteArray stored = readFile(settings);
    EXPECT_TRUE(stored.contains("[COM2]\nLine=DTR\n")) << stored.toStdString();
    // The choice of line goes into a section of its own, and the keys already in [ZARVO] stay as
    // they were.
    EXPECT_TRUE(stored.startsWith("[ZARVO]\nOutputPort=4\nPeriod=0\n"));
}

// Opens the window's menu with a right click on the window's own background
// and clicks the entry `text` (captions without their '&'); returns the
// captions the menu showed. Whatever the entry opens runs before it returns.
QStringList chooseFromMenu(TForm_Main& form, const QString& text)
{
    QStringList captions;
    QTimer driver;
    driver.start(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        // Stopped first, because a chosen entry may run an event loop of its own in which the
        // timer would fire again.
        driver.stop();
        // All captions are gathered before anything is clicked, since a click closes the menu.
        for (QAction* action : menu->actions())
            captions << action->text().remove(u'&');
        for (QAction* action : menu->actions()) {
            if (action->text().remove(u'&') == text)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
        // Closes a menu that no click has closed; without this the right click below would not
        // return.
        if (menu->isVisible())
            menu->close();
    });
    // A spot no control covers: "PTT Now" ends above it, the period list starts at y = 136, and
    // the "Period" label beside it ends at x = 32.
    QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, QPoint(60, 124));
    EXPECT_FALSE(captions.isEmpty()) << "no menu came up";
    return captions;
}

TEST_F(MainWindowTest, TheMenuOffersSetupTheKeyingLogAboutAndQuit)
{
    auto form = create();
    showActive(*form);
    EXPECT_EQ(chooseFromMenu(*form, {}),
              (QStringList{"Setup...", "Keying log...", "About ZARVO", "", "Quit"}));
}

// "Keying log...": the last 500 lines of the file, then each new line the log
// writes; its button opens the log's folder.
TEST_F(MainWindowTest, TheKeyingLogDialogShowsTheLastLinesAndFollowsNewOnes)
{
    const QString path = dir.filePath(QStringLiteral("state/zarvo/keying.log"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QByteArray old;
    for (int i = 1; i <= 600; ++i)
        old += "line " + QByteArray::number(i) + '\n';
    writeFile(path, old);
    KeyingLog keyingLog(path);
    auto form = create();
    form->setKeyingLog(&keyingLog);
    showActive(*form);

    chooseFromMenu(*form, QStringLiteral("Keying log..."));
    KeyingLogDialog* dialog = form->keyingLogDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    QPlainTextEdit* lines = dialog->lines();
    EXPECT_EQ(lines->document()->blockCount(), 500);
    EXPECT_EQ(lines->document()->firstBlock().text(), "line 101");
    EXPECT_EQ(lines->document()->lastBlock().text(), "line 600");

    KeyingRecord record;
    record.at = QDateTime::currentDateTime();
    record.output = QStringLiteral("COM1");
    record.event = KeyingEvent::Keyed;
    record.reason = KeyingReason::PttNow;
    keyingLog.add(record);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lines->document()->lastBlock().text() == formatKeyingRecord(record); }));
    EXPECT_EQ(lines->document()->blockCount(), 500);

    // A record longer than the viewer is wide wraps onto lines of its own.
    record.detail = QStringLiteral("CAT rig model 2 (Hamlib NET rigctl) at localhost:4532 reads back released: ")
                        .repeated(4);
    keyingLog.add(record);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lines->document()->lastBlock().text() == formatKeyingRecord(record); }));
    QTRY_VERIFY(lines->document()->lastBlock().layout()->lineCount() > 1);
    const QTextLayout* layout = lines->document()->lastBlock().layout();
    for (int line = 0; line < layout->lineCount(); ++line)
        EXPECT_LE(layout->lineAt(line).naturalTextWidth(), lines->viewport()->width());

    // "Open Folder" hands the folder to xdg-open (a stand-in ahead of the
    // system's in PATH); where it finds no file manager, the dialog says
    // where the folder is.
    const QString folder = QFileInfo(path).absolutePath();
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString opened = dir.filePath(QStringLiteral("opened.txt"));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", (bin + u':').toLocal8Bit() + oldPath);
    for (const int exitStatus : {0, 3}) {
        SCOPED_TRACE(exitStatus);
        QFile::remove(opened);
        writeFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >" + opened.toLocal8Bit() + "\nexit " +
                                         QByteArray::number(exitStatus) + "\n");
        QFile(bin + "/xdg-open").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        test::ModalBoxes boxes;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("openFolder")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(opened) == folder.toLocal8Bit() + '\n'; }, 5000))
            << readFile(opened).toStdString();
        if (exitStatus == 0) {
            QTest::qWait(200);
            EXPECT_TRUE(boxes.shown.empty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == 1u; }, 5000));
            EXPECT_TRUE(boxes.shown[0].text.endsWith(QStringLiteral("It is ") + folder)) << boxes.shown[0].text.toStdString();
            EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String("exit status 3")));
        }
    }
    qputenv("PATH", oldPath);
}

// The viewer reads the end of a regular file only: a FIFO in the log's place
// (where the system has them) shows nothing at once, and of a large file it
// reads only the tail.
TEST(KeyingLogViewerTest, ReadsTheEndOfARegularFileOnly)
{
    QTemporaryDir dir;
#ifdef Q_OS_UNIX
    const QString fifo = dir.filePath(QStringLiteral("fifo.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(KeyingLogDialog::lastLines(fifo, 500).isEmpty());
#endif

    const QString large = dir.filePath(QStringLiteral("large.log"));
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 100000; ++i)
        file.write("2026-12-15T21:40:15.004+01:00 COM1 step=1 keyed reason=period late=4ms " + QByteArray::number(i) + '\n');
    file.close();
    ASSERT_GT(file.size(), 4 * 1024 * 1024);
    const QStringList lines = KeyingLogDialog::lastLines(large, 500);
    ASSERT_EQ(lines.size(), 500);
    EXPECT_TRUE(lines.first().endsWith(QLatin1String(" 99501")));
    EXPECT_TRUE(lines.last().endsWith(QLatin1String(" 100000")));
}

// A log written on Windows ends its lines with CR LF: each record is one line.
TEST(KeyingLogViewerTest, ReadsLinesEndedWithCarriageReturnAndLineFeed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keying.log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("2026-12-15T21:40:15.004+01:00 COM1 keyed reason=period\r\n"
               "2026-12-15T21:40:30.002+01:00 COM1 released reason=period\r\n");
    file.close();
    EXPECT_EQ(KeyingLogDialog::lastLines(path, 500),
              QStringList({QStringLiteral("2026-12-15T21:40:15.004+01:00 COM1 keyed reason=period"),
                           QStringLiteral("2026-12-15T21:40:30.002+01:00 COM1 released reason=period")}));
}

TEST_F(MainWindowTest, AboutNamesTheVersionTheLicenceTheSettingsFileTheLogAndQt)
{
    const QString path = dir.filePath(QStringLiteral("state/zarvo/keying.log"));
    KeyingLog keyingLog(path);
    auto form = create();
    form->setKeyingLog(&keyingLog);
    showActive(*form);
    test::ModalBoxes boxes;
    chooseFromMenu(*form, QStringLiteral("About ZARVO"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == 1u; }));
    EXPECT_EQ(boxes.shown[0].caption, "About ZARVO");
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("ZARVO %1\nFree software under the GNU General Public License, version 3 or later "
                             "(GPL-3.0-or-later), without any warranty.\n\nSettings file: %2\nKeying log: %3\nQt %4")
                  .arg(QString::fromLatin1(kVersion), QDir::toNativeSeparators(settings), QDir::toNativeSeparators(path),
                       QString::fromLatin1(qVersion())));
}

#ifdef ZARVO_HAMLIB_IN_PROCESS
// Once Hamlib is loaded (the CAT output, Setup's rig list), About names its
// version too.
TEST_F(MainWindowTest, AboutNamesHamlibOnceItIsLoaded)
{
    const HamlibFunctions& hamlib = HamlibLibrary::load();
    ASSERT_NE(hamlib.version, nullptr);
    EXPECT_TRUE(QString::fromLatin1(hamlib.version).startsWith(QLatin1String("Hamlib 4."))) << hamlib.version;
    auto form = create();
    showActive(*form);
    test::ModalBoxes boxes;
    chooseFromMenu(*form, QStringLiteral("About ZARVO"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == 1u; }));
    EXPECT_TRUE(boxes.shown[0].text.endsWith(u'\n' + QString::fromLatin1(hamlib.version)))
        << boxes.shown[0].text.toStdString();
}
#endif

// "Quit" closes the window through its close steps, as Alt+F4 does: the
// line is released and closed, then the settings saved; and where the
// save fails the window stays open.
TEST_F(MainWindowTest, QuitRunsTheCloseSteps)
{
    writeFile(settings, "[ZARVO]\nOutputPort=4\nPeriod=0\n");
    auto form = create();
    showActive(*form);
    // Inside the first 15 s period, so "TX 1st" and "Auto PTT" key at once and Quit finds a keyed
    // line to release.
    clock.set(QTime(12, 0, 1));
    form->CheckBox_First->click();
    form->CheckBox_AutoPTT->click();
    settle();
    ASSERT_TRUE(pttOn());
    log.clear();
    chooseFromMenu(*form, QStringLiteral("Quit"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
    EXPECT_EQ(log.lines(), (Lines{"rts 0", "close"}));
    EXPECT_TRUE(readFile(settings).contains("TX1st=1\n"));

    auto next = create();
    showActive(*next);
    ASSERT_TRUE(QFile::remove(settings));
    // A folder in place of the file makes the save fail, so this window must refuse to quit.
    ASSERT_TRUE(QDir().mkdir(settings));
    test::ModalBoxes boxes;
    chooseFromMenu(*next, QStringLiteral("Quit"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == 1u; }));
    EXPECT_TRUE(next->isVisible());
}

TEST_F(MainWindowTest, AFailingKeyingLogIsShownOnce)
{
    // A plain file named "state" stands where the log needs a folder of that name, so the log's
    // folder cannot be made, whatever rights the user has.
    QFile blocker(dir.filePath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KeyingLog keyingLog(dir.filePath(QStringLiteral("state/zarvo/keying.log")));
    auto form = create();
    form->setKeyingLog(&keyingLog);
    showActive(*form);
    test::ModalBoxes boxes;
    KeyingRecord record;
    record.at = QDateTime::currentDateTime();
    // Three records, so the log has three chances to fail while a single box is expected.
    for (int i = 0; i < 3; ++i)
        keyingLog.add(record);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == 1u; }));
    // Leaves time for a second box to turn up late; without the wait the count below could be
    // checked too soon.
    QTest::qWait(200);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith("The keying log cannot be written to ")) << boxes.shown[0].text.toStdString();
}

TEST_F(MainWindowTest, TestPttSaysInTheDialogWhyTheOutputDidNotFollow)
{
    // LPT1 stays the stored output, so the creation steps succeed and COM2 is tried only from
    // within the dialog.
    writeFile(settings, "[ZARVO]\nOutputPort=0\nPeriod=0\n");
    auto form = create();
    showActive(*form);
    const std::string openError = "ie_BadId - Specified comport doesn't exist\nCOM2 is /dev/ttyS1";
    stations.back()->outputs.serial.setOpenError(openError);
    test::ModalBoxes boxes;

    // The text is copied out here because the dialog is closed by the time it is compared.
    QString shown;
    QTimer driver;
    driver.start(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        SetupDialog* dialog = form->setupDialog();
        if (!dialog || !dialog->isVisible())
            return;
        driver.stop();
        // Nothing accepts the dialog in this test, so here the guard closes it on the normal way
        // out too.
        const std::unique_ptr<SetupDialog, void (*)(SetupDialog*)> closer(
            dialog, [](SetupDialog* d) { if (d->isVisible()) d->reject(); });
        dialog->showOutput(4);
        auto* test = dialog->findChild<QPushButton*>(QStringLiteral("testPtt"));
        auto* result = dialog->findChild<QLabel*>(QStringLiteral("testPttHint"));
        ASSERT_NE(result, nullptr);
        QTest::mousePress(test, Qt::LeftButton);
        settle();
        QTest::mouseRelease(test, Qt::LeftButton);
        settle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->text().startsWith("COM2 did not"); }, 5000));
        EXPECT_FALSE(test->property("keyed").toBool()) << "never shown keyed";
        shown = result->text();
    });
    QTest::keyClick(form->windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
    // The whole message is shown, with its second line naming the device.
    EXPECT_EQ(shown, QString::fromStdString("COM2 did not follow: " + openError));
    EXPECT_FALSE(pttOn());
}

TEST_F(MainWindowTest, DevicesSectionNamesTheSerialDevice)
{
    writeFile(settings, "[ZARVO]\nOutputPort=3\n[Devices]\nCOM1=/dev/serial/by-id/usb-adapter\n");
    EXPECT_EQ(deviceFromSettings(settings, 1), QStringLiteral("/dev/serial/by-id/usb-adapter"));
    // COM2 has no entry in [Devices], so the default name applies. It counts from 0, which makes
    // port 2 ttyS1.
    EXPECT_EQ(deviceFromSettings(settings, 2), QStringLiteral("/dev/ttyS1"));
    writeFile(settings, "[ZARVO]\nOutputPort=3\n[Devices]\nCOM1=/dev/ttyUSB0\n");
    EXPECT_EQ(deviceFromSettings(settings, 1), QStringLiteral("/dev/ttyUSB0")) << "read afresh";
}

} // namespace
} // namespace zarvo

#include "test_main_window.moc"
