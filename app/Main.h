// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: the program's one window and its controls, and the
// program's start and end steps around it. It is only a window: it lays out
// the controls, tells the keying engine every change the user makes (and
// every key press or click, for the TX watchdog), shows what the engine
// tells it (the time, the line's state, the check boxes the engine changed,
// errors, a stop by the watchdog), shows whether the computer's clock is
// synchronised, and loads and saves the settings. The keying itself runs on
// the engine's thread and never waits for this window.

#include "ClockColours.h"
#include "ClockField.h"
#include "ClockSyncView.h"
#include "ComboBox.h"
#include "FrontEnd.h"
#include "KeyingEngine.h"
#include "KeyingLog.h"
#include "KeyingLogDialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>

class QCheckBox;
class QLabel;
class QPushButton;

namespace zarvo {

class LinkLabel;

inline const QString kApplicationTitle = QStringLiteral("ZARVO by UBLO");
// Looked up beside the executable at start (driverFolder); the program will
// not run without it.
inline const QString kDriverFileName = QStringLiteral("ZLPortIO.sys");
inline const QString kHomePageUrl = QStringLiteral("https://www.ublo.example/zarvo/");
inline const QString kSettingsSection = QStringLiteral("ZARVO");

// The settings file of the running executable (see SettingsLocation.h).
QString settingsFilePath();

// The device of a COM number: the settings file's [Devices] COM<n> entry,
// read afresh at every call, or /dev/ttyS<n-1>.
QString deviceFromSettings(const QString& settingsPath, int comNumber);

// Where a box of `size` goes so that it hides nothing of `field` (global
// coordinates), within `screen` (where known).
QPoint clearOf(const QRect& field, const QSize& size, const QRect& screen);

class TForm_Main final : public QWidget {
    Q_OBJECT
public:
    // How often the clock's synchronisation is read again.
    static constexpr std::chrono::minutes kSyncReadInterval{1};

    // The window keys through `engine`, reads the clock's synchronisation
    // from `clockSync` and keeps its settings in `settingsPath`. It is
    // created hidden; FormCreate runs the creation steps.
    TForm_Main(KeyingEngine& engine, ClockSyncSource& clockSync, QString settingsPath);
    ~TForm_Main() override;

    // The creation steps: the driver-file check, the first-run write, the
    // settings load, the start of keying and of the rigctl front end where
    // [Server] turns it on. An error ends them at the step that raised it
    // and is shown in the error box.
    void FormCreate();
    // The rigctl front end while it runs, for tests; null when off.
    const FrontEnd* frontEnd() const { return frontEnd_.get(); }
    // What the front end is doing, or why there is none running.
    FrontEndStatus frontEndStatus() const;

    void LoadSettings();
    void SaveSettings();

    // The folder in which FormCreate looks for the driver file: the
    // executable's own unless set (a test's window sets its own).
    void setDriverFolder(QString folder) { driverFolder_ = std::move(folder); }

    // Where the setup dialog learns which rig models and devices there are;
    // without it, it offers none.
    void setOutputChoices(std::function<OutputChoices()> find) { findChoices_ = std::move(find); }
    // The setup dialog, as the window's menu and its shortcut open it: OK
    // stores the values in the settings file and hands them to the engine.
    void showSetup();
    // The setup dialog while it is open, for tests.
    class SetupDialog* setupDialog() const { return setupDialog_; }

    // The keying log the program writes: its place in "Keying log..." and
    // "About ZARVO", its new lines in the log's dialog, and its failure,
    // shown once in the error box. Without one, the place is keyingLogPath().
    void setKeyingLog(KeyingLog* log);
    // "Keying log...": the log's dialog, not modal; one at a time.
    void showKeyingLog();
    KeyingLogDialog* keyingLogDialog() const { return keyingLogDialog_; }
    // "About ZARVO": the version, the settings file in use, the keying log's
    // place and Qt's version.
    void showAbout();

    // Controls, named kind first and role second.
    QLabel* Label_OutputPort = nullptr;
    ClockField* Label_Time = nullptr;
    QLabel* Label_Period = nullptr;
    LinkLabel* Label_HomePage = nullptr;
    QCheckBox* CheckBox_AutoPTT = nullptr;
    ComboBox* ComboBox_OutputPort = nullptr;
    QPushButton* Button_PTT = nullptr;
    QCheckBox* CheckBox_First = nullptr;
    ComboBox* ComboBox_Period = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Runs one step of the window's own; an error ends it and is shown in
    // the error box. Returns whether the step ran to its end.
    bool dispatch(const std::function<void()>& step);
    void showError(const QString& message);
    // Passes a control's signal on to one of the engine's handlers, on the
    // engine's thread, with the signal's arguments.
    template <class Sender, class Signal, class... Args>
    void forward(Sender* sender, Signal signal, void (KeyingController::*handler)(Args...));

    void FormClose();
    void Label_HomePageClick();
    // What the engine reports: the clock field and the check boxes.
    void showView(const KeyingView& view);
    void showControls(bool autoPTT, bool first);
    void readClockSync();
    // Starts the rigctl front end where [Server] turns it on; an error box
    // for each reason it cannot.
    void startFrontEndFrom(const IniFile& ini);
    void applyOuterWidth();

    KeyingEngine& engine_;
    ClockSyncSource& clockSync_;
    std::function<OutputChoices()> findChoices_ = [] { return OutputChoices{}; };
    class QAction* setupAction_ = nullptr;
    class QAction* keyingLogAction_ = nullptr;
    class QAction* aboutAction_ = nullptr;
    class QAction* quitAction_ = nullptr;
    KeyingLog* keyingLog_ = nullptr;
    // From the creation steps to the close steps, which stop it first.
    std::unique_ptr<FrontEnd> frontEnd_;
    QString frontEndProblem_; // why none runs, where [Server] asked for one
    QPointer<KeyingLogDialog> keyingLogDialog_;
    class SetupDialog* setupDialog_ = nullptr;
    QString settingsPath_;
    std::optional<std::tuple<bool, bool, QString>> dialogLine_; // the line the setup dialog was told
    QString driverFolder_ = QCoreApplication::applicationDirPath();
    QTimer syncReader_;
    QTimer frameSettle_;
    int frameWidth_ = -1; // left plus right frame, once known
    bool closed_ = false; // the close steps ran and the window closed
};

// The one main window of the program, set as soon as it exists.
inline TForm_Main* Form_Main = nullptr;

} // namespace zarvo
