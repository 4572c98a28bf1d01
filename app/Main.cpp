// SPDX-License-Identifier: GPL-3.0-or-later
#include "Main.h"

#include "IniFile.h"
#include "KeyingLogDialog.h"
#include "LinkLabel.h"
#include "OutputSettings.h"
#include "SequencePage.h"
#include "ServerPage.h"
#include "SequenceSettings.h"
#include "SetupDialog.h"
#include "SerialPortComponent.h"
#include "SystemParts.h"
#include "WindowLooks.h"
#include "WindowScale.h"
#include "SettingsLocation.h"
#include "Version.h"

#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace zarvo {
namespace {

constexpr int kClientWidth = 104;
constexpr int kClientHeight = 175;
constexpr QPoint kLaidOutPosition{197, 110};

// Names, places and hints one control of the window.
template <class Control>
Control* laidOut(Control* control, const char* name, QRect geometry, const QString& hint)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    control->setToolTip(hint);
    return control;
}

// Ends the program's own event loop once it runs, not a box's loop inside
// it nor a pass of events before it: asked again until then. It ends the
// loop without closing the window (quit() would close it first, running the
// close steps).
void quitWhenRunning()
{
    QTimer::singleShot(std::chrono::milliseconds(10), qApp, [] {
        if (QThread::currentThread()->loopLevel() == 1)
            QCoreApplication::exit(0);
        else
            quitWhenRunning();
    });
}

// Keeps a box's frame, the window manager's title bar included, clear of
// the clock field. The frame is known only once the window manager has
// framed the box: until then the main window's frame, drawn by the same
// window manager, stands in, and the box is placed again by its own frame
// as it is shown, framed, resized or activated. (Its native window is not
// made early for this: made before it is shown, a box's window kept the
// clock field's hint from hiding when the pointer left the main window.)
class ClearOfField final : public QObject {
public:
    ClearOfField(QWidget& box, QRect field, QRect screen, QMargins estimate)
        : box_(box), field_(field), screen_(screen), estimate_(estimate)
    {
        box_.installEventFilter(this);
        // Before the box is framed its client area goes where it is moved
        // to, by the main window's frame (move() also keeps the dialog from
        // centring itself on its parent).
        const QPoint at = clearOf(field_, box_.sizeHint().grownBy(estimate_), screen_);
        box_.move(at + QPoint(estimate_.left(), estimate_.top()));
    }
    ~ClearOfField() override { box_.removeEventFilter(this); }
    ClearOfField(const ClearOfField&) = delete;
    ClearOfField& operator=(const ClearOfField&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            // Should the window manager frame it without moving it, its
            // frame extents arrive with no event of their own.
            QTimer::singleShot(std::chrono::milliseconds(200), this, &ClearOfField::place);
            place();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            place();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void place()
    {
        QWindow* handle = box_.windowHandle();
        if (!handle)
            return;
        const QMargins known = handle->frameMargins();
        const QMargins frame = known.isNull() ? estimate_ : known;
        // The box's own size once it has set one; its layout's until then.
        const QSize size = box_.testAttribute(Qt::WA_Resized) ? box_.size() : box_.sizeHint();
        const QPoint client = clearOf(field_, size.grownBy(frame), screen_) + QPoint(frame.left(), frame.top());
        if (handle->position() != client)
            handle->setPosition(client);
    }

    QWidget& box_;
    QRect field_;
    QRect screen_;
    QMargins estimate_;
};

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace

QString settingsFilePath()
{
    return settingsPathFor(QCoreApplication::applicationFilePath());
}

QString deviceFromSettings(const QString& settingsPath, int comNumber)
{
    const QString device = serialDeviceFrom(
        IniFile(settingsPath).readString(u"Devices", QStringLiteral("COM%1").arg(comNumber)));
    return device.isEmpty() ? SerialPortComponent::defaultDevice(comNumber) : device;
}

TForm_Main::TForm_Main(KeyingEngine& engine, ClockSyncSource& clockSync, QString settingsPath)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      engine_(engine),
      clockSync_(clockSync),
      settingsPath_(std::move(settingsPath))
{
    Form_Main = this;
    // The program's main window: closing it ends the event loop, as for any
    // main window (Qt takes a tool window for a secondary one by default).
    setAttribute(Qt::WA_QuitOnClose);
    setObjectName(QStringLiteral("Form_Main"));
    setWindowTitle(QStringLiteral("ZARVO"));
    setFont(windowFont(kWindowFontPixels));
    setFixedSize(kClientWidth, kClientHeight);
    move(kLaidOutPosition);
    setToolFrame(this);

    // In creation order; geometry as laid out at 96 dots per inch.
    Label_OutputPort = laidOut(new QLabel(tr("&Output Port:"), this), "Label_OutputPort",
                               {0, 16, 57, 13}, tr("PTT port"));
    Label_Time = laidOut(new ClockField(QStringLiteral("00:00:00"), this), "Label_Time",
                         {0, 0, 63, 13}, {});
    Label_Period = laidOut(new QLabel(tr("Perio&d:"), this), "Label_Period", {0, 120, 33, 13},
                           tr("Duration of transmission period"));
    Label_HomePage = laidOut(new LinkLabel(QStringLiteral("ublo"), this), "Label_HomePage",
                             {16, 160, 25, 13}, tr("Go to UBLO home page"));
    CheckBox_AutoPTT = laidOut(new QCheckBox(tr("&Auto PTT"), this), "CheckBox_AutoPTT",
                               {0, 56, 65, 17}, tr("Autostart PTT"));
    ComboBox_OutputPort = laidOut(new ComboBox(this), "ComboBox_OutputPort", {0, 32, 60, 21},
                                  tr("PTT port"));
    Button_PTT = laidOut(new QPushButton(tr("&PTT Now"), this), "Button_PTT", {0, 90, 63, 25},
                         tr("PTT now and set \"Auto PTT\" and \"TX 1st\" accordingly"));
    CheckBox_First = laidOut(new QCheckBox(tr("&TX 1st"), this), "CheckBox_First",
                             {0, 72, 57, 17}, tr("Transmit in first period"));
    ComboBox_Period = laidOut(new ComboBox(this), "ComboBox_Period", {0, 136, 60, 21},
                              tr("Duration of transmission period"));

    for (int index = 0; index < kPortCount; ++index)
        ComboBox_OutputPort->addItem(QString::fromLatin1(outputName(index)));
    ComboBox_OutputPort->setItemIndex(0);
    ComboBox_OutputPort->setMaxVisibleItems(8);
    ComboBox_Period->addItems({"15 s", "30 s", "1 min", "2 min", "2,5 min"});
    ComboBox_Period->setItemIndex(1);
    Button_PTT->setAutoDefault(false);

    Label_OutputPort->setBuddy(ComboBox_OutputPort);
    Label_Period->setBuddy(ComboBox_Period);

    Label_Time->setFont(ClockField::timeFont(font(), QLocale(), Label_Time->width()));
    Label_Time->setAlignment(Qt::AlignCenter);
    Label_Time->setAutoFillBackground(true);
    Label_Time->showColours(false);

    QFont linkFont = windowFont(7);
    linkFont.setUnderline(true);
    Label_HomePage->setFont(linkFont);
    setColour(Label_HomePage, QPalette::WindowText, Qt::blue);

    // Labels other than the clock field take their text's size; the check
    // boxes keep the layout's gap before their text.
    for (QLabel* label : {Label_OutputPort, Label_Period, static_cast<QLabel*>(Label_HomePage)})
        label->adjustSize();
    setLaidOutSpacing(CheckBox_AutoPTT);
    setLaidOutSpacing(CheckBox_First);

    setTabOrder(ComboBox_OutputPort, CheckBox_AutoPTT);
    setTabOrder(CheckBox_AutoPTT, CheckBox_First);
    setTabOrder(CheckBox_First, Button_PTT);
    setTabOrder(Button_PTT, ComboBox_Period);
    ComboBox_OutputPort->setFocus();

    forward(ComboBox_OutputPort, &ComboBox::changed, &KeyingController::ComboBox_OutputPortChange);
    forward(ComboBox_Period, &ComboBox::changed, &KeyingController::ComboBox_PeriodChange);
    forward(CheckBox_AutoPTT, &QCheckBox::clicked, &KeyingController::CheckBox_AutoPTTClick);
    forward(CheckBox_First, &QCheckBox::clicked, &KeyingController::CheckBox_FirstClick);
    forward(Button_PTT, &QPushButton::clicked, &KeyingController::Button_PTTClick);
    connect(Label_HomePage, &LinkLabel::clicked, this, &TForm_Main::Label_HomePageClick);

    KeyingController* keying = &engine_.controller();
    connect(keying, &KeyingController::viewReady, this, [this] {
        for (const KeyingView& view : engine_.controller().takeViews())
            showView(view);
    });
    connect(keying, &KeyingController::failed, this, &TForm_Main::showError);
    connect(keying, &KeyingController::testPttEnded, this, [this] {
        if (setupDialog_)
            setupDialog_->testPttLimitReached();
    });

    // Read off the keying path, at start and once a minute.
    syncReader_.setInterval(kSyncReadInterval);
    connect(&syncReader_, &QTimer::timeout, this, &TForm_Main::readClockSync);

    // Key preview: a key press reaches the window before the focused
    // control. Key events arrive at a window once per press; the lists'
    // popups are windows of their own, whose keys go to their views.
    for (ComboBox* list : {ComboBox_OutputPort, ComboBox_Period})
        list->view()->installEventFilter(this);

    // The setup dialog: from the window's menu (right click) and from its
    // shortcut, which the menu shows.
    setupAction_ = new QAction(tr("&Setup..."), this);
    setupAction_->setShortcut(QKeySequence(tr("Ctrl+,")));
    setupAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(setupAction_);
    connect(setupAction_, &QAction::triggered, this, &TForm_Main::showSetup);
    keyingLogAction_ = new QAction(tr("&Keying log..."), this);
    connect(keyingLogAction_, &QAction::triggered, this, &TForm_Main::showKeyingLog);
    aboutAction_ = new QAction(tr("&About ZARVO"), this);
    connect(aboutAction_, &QAction::triggered, this, &TForm_Main::showAbout);
    // Closes the window as Alt+F4 does: the close steps run, and a close
    // they abandon keeps the window open.
    quitAction_ = new QAction(tr("&Quit"), this);
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);

    frameSettle_.setSingleShot(true);
    frameSettle_.setInterval(std::chrono::milliseconds(150));
    connect(&frameSettle_, &QTimer::timeout, this, &TForm_Main::applyOuterWidth);
}

TForm_Main::~TForm_Main()
{
    if (Form_Main == this)
        Form_Main = nullptr;
}

template <class Sender, class Signal, class... Args>
void TForm_Main::forward(Sender* sender, Signal signal, void (KeyingController::*handler)(Args...))
{
    connect(sender, signal, this, [this, handler](Args... args) {
        KeyingController* keying = &engine_.controller();
        engine_.post([keying, handler, args...] { (keying->*handler)(args...); });
    });
}

void TForm_Main::FormCreate()
{
    readClockSync();
    syncReader_.start();
    dispatch([this] {
        applyOuterWidth();

        // Beside the executable, wherever the program is started from.
        const QFileInfo driver(QDir(driverFolder_).filePath(kDriverFileName));
        if (!driver.isFile()) {
            QMessageBox box(QMessageBox::Critical, kApplicationTitle,
                            tr("ZARVO cannot start because the ZLPORTIO.sys file is missing! "
                               "ZARVO will terminate."),
                            QMessageBox::Ok);
            QTimer::singleShot(0, &box, [&box] {
                if (const QScreen* screen = QGuiApplication::primaryScreen())
                    box.move(screen->geometry().center() - box.rect().center());
            });
            box.exec();
            // Ends the event loop as soon as it runs, without the close
            // steps; the creation steps still go on.
            quitWhenRunning();
        }

        if (!QFileInfo(settingsPath_).isFile())
            SaveSettings();
        LoadSettings();
        const KeyingInputs inputs{CheckBox_AutoPTT->isChecked(), CheckBox_First->isChecked(),
                                  ComboBox_OutputPort->itemIndex(), ComboBox_Period->itemIndex()};
        const IniFile ini(settingsPath_);
        const OutputSetup setup = loadOutputSetup(ini);
        const int watchdogMinutes = loadTxWatchdogMinutes(ini);
        const StationSettings station = loadStationSettings(ini, inputs.outputIndex);
        KeyingController* keying = &engine_.controller();
        engine_.post([keying, inputs, setup, watchdogMinutes, station] {
            keying->setWatchdogLimit(watchdogMinutes);
            keying->setOutputSetup(setup);
            keying->StartKeying(inputs);
            keying->setSequence(station.sequence);
            keying->setInhibitHold(station.inhibitHold);
            keying->setInhibitInput(station.inhibit);
        });
        for (const QString& refused : station.refused)
            showError(refused);
        // Once keying has started: the clients' requests follow StartKeying.
        startFrontEndFrom(ini);
    });
}

void TForm_Main::startFrontEndFrom(const IniFile& ini)
{
    QStringList problems;
    frontEnd_ = startFrontEnd(ini, engine_, problems);
    frontEndProblem_ = frontEnd_ ? QString() : problems.join(QLatin1Char('\n'));
    for (const QString& problem : problems)
        showError(problem);
}

FrontEndStatus TForm_Main::frontEndStatus() const
{
    if (frontEnd_)
        return frontEnd_->status();
    FrontEndStatus status;
    status.problem = frontEndProblem_;
    return status;
}

void TForm_Main::FormClose()
{
    // The line is released before the settings are saved; bounded, so an
    // output that does not answer cannot hold the window open. What is saved
    // is the state the engine holds, not the window's copy of it. The rigctl
    // front end stops first, so that no client keys the station again after
    // it; its thread ends at once (it never waits for a client or the engine).
    frontEnd_.reset();
    auto held = std::make_shared<KeyingInputs>();
    if (engine_.call([keying = &engine_.controller(), held] {
            keying->StopKeying();
            *held = keying->inputs();
        }, KeyingEngine::kFinishTimeout))
        showControls(held->autoPTT, held->first);
    engine_.callAndAwaitRelease([] {}, KeyingEngine::kFinishTimeout);
    SaveSettings();
}

void TForm_Main::closeEvent(QCloseEvent* event)
{
    if (dispatch([this] { FormClose(); })) {
        closed_ = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm_Main::LoadSettings()
{
    const IniFile ini(settingsPath_);
    ComboBox_OutputPort->setItemIndex(ini.readInteger(kSettingsSection, u"OutputPort", 0));
    ComboBox_Period->setItemIndex(ini.readInteger(kSettingsSection, u"Period", 0));
    CheckBox_First->setChecked(ini.readBool(kSettingsSection, u"TX1st", false));
    const QPoint stored(ini.readInteger(kSettingsSection, u"Left", 0),
                        ini.readInteger(kSettingsSection, u"Top", 0));
    move(visiblePositionOnScreens(stored, frameGeometry().size()));
}

void TForm_Main::SaveSettings()
{
    // The five keys in one update of the file, in their order: one
    // replacement and its flushes to disk, not five, so that a busy disk
    // does not hold the end of the program; and a write that fails leaves
    // the file as it was, not half saved.
    const QString& section = kSettingsSection;
    IniFile(settingsPath_).writeStrings({
        {section, QStringLiteral("OutputPort"), QString::number(ComboBox_OutputPort->itemIndex())},
        {section, QStringLiteral("Period"), QString::number(ComboBox_Period->itemIndex())},
        {section, QStringLiteral("TX1st"), CheckBox_First->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {section, QStringLiteral("Left"), QString::number(x())},
        {section, QStringLiteral("Top"), QString::number(y())},
    });
}

void TForm_Main::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(setupAction_);
    menu.addAction(keyingLogAction_);
    menu.addAction(aboutAction_);
    menu.addSeparator();
    menu.addAction(quitAction_);
    menu.exec(event->globalPos());
}

void TForm_Main::setKeyingLog(KeyingLog* log)
{
    keyingLog_ = log;
    if (log)
        connect(log, &KeyingLog::failed, this, &TForm_Main::showError, Qt::QueuedConnection);
}

void TForm_Main::showKeyingLog()
{
    if (!keyingLogDialog_) {
        keyingLogDialog_ = new KeyingLogDialog(keyingLog_ ? keyingLog_->path() : keyingLogPath(),
                                               keyingLog_, this);
        keyingLogDialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    keyingLogDialog_->show();
    keyingLogDialog_->raise();
    keyingLogDialog_->activateWindow();
}

void TForm_Main::showAbout()
{
    // Named once the CAT output or Setup's rig list has loaded it.
    const QString hamlib = loadedHamlibVersion();
    const QString text =
        tr("ZARVO %1\n%5\n\nSettings file: %2\nKeying log: %3\nQt %4")
            .arg(QString::fromLatin1(kVersion), QDir::toNativeSeparators(settingsPath_),
                 QDir::toNativeSeparators(keyingLog_ ? keyingLog_->path() : keyingLogPath()),
                 QString::fromLatin1(qVersion()), QString::fromLatin1(kLicence))
        + (hamlib.isEmpty() ? QString() : u'\n' + hamlib);
    QMessageBox box(QMessageBox::Information, tr("About ZARVO"), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm_Main::showSetup()
{
    if (setupDialog_)
        return;
    const IniFile ini(settingsPath_);
    SetupDialog dialog(findChoices_(), loadOutputSetup(ini), loadTxWatchdogMinutes(ini), this);
    const StationSettings station = loadStationSettings(ini, ComboBox_OutputPort->itemIndex());
    auto* sequencePage = new SequencePage(ComboBox_OutputPort->itemIndex());
    sequencePage->showValues(station.sequence, station.inhibit, station.unread);
    dialog.addSequencePage(sequencePage);
    connect(&dialog, &SetupDialog::testStation, this,
            [this](bool keyed, const OutputSetup& setup, const SequenceSetup& sequence) {
                engine_.post([keying = &engine_.controller(), keyed, setup, sequence] {
                    keying->testStation(keyed, setup, sequence);
                });
            });
    // The front end's page hears what it does from its queued signals.
    ServerPage* serverPage = makeServerPage(ini);
    if (serverPage) {
        dialog.addServerPage(serverPage);
        serverPage->showStatus(frontEndStatus());
        if (frontEnd_)
            connect(frontEnd_.get(), &FrontEnd::statusChanged, serverPage, &ServerPage::showStatus);
    }
    dialog.showOutput(ComboBox_OutputPort->itemIndex());
    const int windowScale = loadWindowScale(ini);
    dialog.showWindowScale(windowScale);
    dialog.setAutoPttChecked(CheckBox_AutoPTT->isChecked());
    connect(CheckBox_AutoPTT, &QCheckBox::toggled, &dialog, &SetupDialog::setAutoPttChecked);
    // Test PTT's result, as the engine reports the line and its failures.
    KeyingController* keying = &engine_.controller();
    dialogLine_.reset(); // the dialog hears of the line from showView()
    connect(keying, &KeyingController::failed, &dialog, &SetupDialog::showOutputFailure);
    connect(&dialog, &SetupDialog::testPtt, this,
            [this](bool keyed, int index, const OutputSetup& setup) {
                engine_.post([keying = &engine_.controller(), keyed, index, setup] {
                    keying->testPtt(keyed, index, setup);
                });
            });
    setupDialog_ = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    setupDialog_ = nullptr;
    if (!accepted)
        return;
    dispatch([&] {
        IniFile file(settingsPath_);
        saveOutputSetup(file, dialog.outputSetup(), dialog.watchdogMinutes());
        saveStationSettings(file, sequencePage->sequence(), sequencePage->inhibit(), sequencePage->keptKeys());
        if (serverPage)
            serverPage->save(file);
        // Written only when changed; it takes effect at the next start.
        if (dialog.windowScale() != windowScale)
            saveWindowScale(file, dialog.windowScale());
        // One request: the outputs' settings before the steps that use them,
        // so that a step just added is set up once, with its new settings.
        engine_.post([keying = &engine_.controller(), setup = dialog.outputSetup(),
                      minutes = dialog.watchdogMinutes(), sequence = sequencePage->sequence(),
                      inhibit = sequencePage->inhibit()] {
            keying->setWatchdogLimit(minutes);
            keying->setOutputSetup(setup);
            keying->setSequence(sequence);
            keying->setInhibitInput(inhibit);
        });
        // A front end changed starts anew on its new values, after the
        // station's: its clients' keys end with the old one.
        if (serverPage && serverPage->changed()) {
            frontEnd_.reset();
            startFrontEndFrom(IniFile(settingsPath_));
        }
    });
}

void TForm_Main::Label_HomePageClick()
{
    QDesktopServices::openUrl(QUrl(kHomePageUrl));
}

void TForm_Main::showView(const KeyingView& view)
{
    Label_Time->showView(view);
    showControls(view.controls.autoPTT, view.controls.first);
    // Test PTT's result, as the engine reports the line: when it changes,
    // not at every tick.
    const std::tuple<bool, bool, QString> line{view.keyed, view.trouble(), view.troubleHint()};
    if (setupDialog_ && std::exchange(dialogLine_, line) != line)
        setupDialog_->showLine(view.keyed, view.trouble(), view.troubleHint());
}

void TForm_Main::readClockSync()
{
    const ClockSyncView view = describe(clockSync_.read());
    Label_Time->showSync(view.marked, view.hint);
}

void TForm_Main::showControls(bool autoPTT, bool first)
{
    CheckBox_AutoPTT->setChecked(autoPTT);
    CheckBox_First->setChecked(first);
}

bool TForm_Main::dispatch(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        showError(QString::fromStdString(error.what()));
    }
    return false;
}

// Where a box whose frame is `size` goes so that it hides nothing of
// `field`: below it, or above it where the screen ends below; centred on it
// and within the screen. The position is the frame's top left.
QPoint clearOf(const QRect& field, const QSize& size, const QRect& screen)
{
    constexpr int kGap = 8;
    QPoint at(field.center().x() - size.width() / 2, field.bottom() + 1 + kGap);
    if (!screen.isEmpty()) {
        if (at.y() + size.height() > screen.bottom())
            at.setY(field.top() - kGap - size.height());
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
    }
    return at;
}

void TForm_Main::showError(const QString& message)
{
    // Once the window has closed, the program is ending: a box would hold
    // the end with nobody there to close it. A release that failed on the
    // way is said on standard error when the program ends.
    if (closed_)
        return;
    // The message with its full stop, and below it any line that names the
    // output and its device ("COM2 is /dev/ttyS1").
    QString text = message;
    const qsizetype firstLineEnd = text.indexOf(u'\n');
    text.insert(firstLineEnd < 0 ? text.size() : firstLineEnd, QLatin1Char('.'));
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    // Clear of the clock field, which goes on showing the line's state while
    // the box waits for the operator.
    std::optional<ClearOfField> placed;
    if (box.parentWidget()) {
        const QRect field(Label_Time->mapToGlobal(QPoint(0, 0)), Label_Time->size());
        const QScreen* screen = this->screen();
        placed.emplace(box, field, screen ? screen->availableGeometry() : QRect(),
                       windowHandle() ? windowHandle()->frameMargins() : QMargins());
    }
    box.exec();
}

bool TForm_Main::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
        const bool escape =
            type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        engine_.post([keying = &engine_.controller(), escape] {
            keying->userActivity();
            if (escape)
                keying->FormKeyDown(Qt::Key_Escape);
        });
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm_Main::event(QEvent* event)
{
    // The window manager's frame is known only once the window is mapped;
    // keep the outer width at its fixed pixel count whenever the frame
    // changes. The correction waits until the geometry has settled: a resize
    // while the window manager is still placing a new window can make it
    // drop the window at the screen's corner.
    switch (event->type()) {
    case QEvent::Show:
        // Key preview for the window itself: its key events pass its window
        // handle once per press, before any control sees them.
        if (QWindow* handle = windowHandle())
            handle->installEventFilter(this);
        frameSettle_.start();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        frameSettle_.start();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TForm_Main::applyOuterWidth()
{
    const int frame = frameGeometry().width() - geometry().width();
    if (frame == frameWidth_)
        return;
    frameWidth_ = frame;
    setFixedSize(kOuterWidth - frame, kClientHeight);
}

} // namespace zarvo
