#pragma once

// The setup dialog: what the outputs beyond LPT1-LPT3 key (the serial lines
// of COM1-COM8, a rig's CAT PTT, a CM108 interface's pin, a GPIO line) and
// the TX watchdog's minutes. It shows and edits values only: the devices and
// rig models it offers come in as OutputChoices, and it opens no device.
//
// Rig models that the choices do not know yet are read with their
// loadRigModels on a thread of its own when the CAT page is first shown, so
// the dialog never waits for Hamlib; they fill the list when they arrive
// (not at all once the dialog is gone). Until then the list holds the chosen
// model by its number, and OK keeps it.
//
// Test PTT keys the output of the page shown (the serial page: its selected
// COM entry) while the button is held down, by emitting testPtt(true, ...)
// at the press and testPtt(false, ...) once for that press, with the same
// output index and setup, at the first of: the button's release, the test
// limit (10 s), a change of page or COM entry, Auto PTT turning on, the
// dialog closing in any way (OK, Cancel, Esc, its close button), being hidden
// or destroyed, and the application quitting. A press that the limit has
// ended keys nothing more until the button is pressed anew. While Auto PTT is
// on the button is unavailable, and says why.
//
// OK keeps the edited values; Cancel (Esc, the close button) puts back the
// values the dialog was made with, so outputSetup() and watchdogMinutes()
// then give those.

#include "OutputSetup.h"
#include "TxWatchdog.h"

#include <QDialog>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;

namespace zarvo {

struct RigModelsDelivery;

class SetupDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTestPttLimit{std::chrono::seconds(10)};
    static constexpr int kLongestWatchdogMinutes = int(TxWatchdog::kLongestLimit.count());

    // `watchdogMinutes`: 0 (off) to kLongestWatchdogMinutes; others show as off.
    SetupDialog(const OutputChoices& choices, const OutputSetup& setup, int watchdogMinutes,
                QWidget* parent = nullptr);
    ~SetupDialog() override;

    // The values shown: the edited ones, or after Cancel the original ones.
    OutputSetup outputSetup() const;
    int watchdogMinutes() const;

    // Shows the page of an output index: COM1-COM8 the serial page with that
    // COM entry selected, CAT, CM108, GPIO their pages; any other index
    // changes nothing.
    void showOutput(int outputIndex);
    // The output index that Test PTT keys now.
    int testOutputIndex() const;

    // How long one press of Test PTT keys at most (kTestPttLimit unless set).
    void setTestPttLimit(std::chrono::milliseconds limit);

public slots:
    // Test PTT is unavailable while Auto PTT is checked; checking it ends a test.
    void setAutoPttChecked(bool checked);
    // Ends a test press at once, also one whose button is still held down
    // (the keying engine ended it at its limit).
    void endTestPtt();
    void done(int result) override;

signals:
    void testPtt(bool keyed, int outputIndex, const zarvo::OutputSetup& setup);

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HeldTest {
        int outputIndex = 0;
        OutputSetup setup;
    };

    QWidget* makeSerialPage();
    QWidget* makeCatPage(const OutputChoices& choices);
    QWidget* makeCm108Page(const OutputChoices& choices);
    QWidget* makeGpioPage(const OutputChoices& choices);

    // Rig models: the list as it is shown, reading it once, and its arrival.
    enum class RigModelsState { Known, Reading, Failed };
    void showRigModels(QList<RigModel> models);
    void readRigModels();
    void rigModelsRead(const QList<RigModel>& models, const QString& failure);

    void showValues(const OutputSetup& setup, int watchdogMinutes);
    void showComEntry();
    void storeComEntry();
    void chooseCatModel(int model);
    void filterCatModels(const QString& text);
    void catModelPicked(const QModelIndex& index);
    void showPortHint();

    void pressTestPtt();
    void releaseTestPtt();
    void showTestPttState();

    const OutputSetup original_;
    const int originalMinutes_;

    QTabWidget* pages_ = nullptr;

    std::array<SerialLineOptions, 8> com_{};
    QComboBox* comEntry_ = nullptr;
    QComboBox* keyLine_ = nullptr;
    QComboBox* polarity_ = nullptr;
    QComboBox* otherLine_ = nullptr;

    int catModel_ = 0;
    QWidget* catPage_ = nullptr;
    RigModelsState rigModelsState_ = RigModelsState::Known;
    std::function<QList<RigModel>()> loadRigModels_; // until the reading starts
    // Where the thread that reads the rig models delivers them; cleared
    // when the dialog goes, so that the thread then delivers nothing.
    std::shared_ptr<RigModelsDelivery> delivery_;
    QLabel* rigModelsNote_ = nullptr;
    QStandardItemModel* rigModels_ = nullptr;
    QSortFilterProxyModel* rigFilter_ = nullptr;
    QLineEdit* modelFilter_ = nullptr;
    QListView* modelList_ = nullptr;
    QLabel* chosenModel_ = nullptr;
    QComboBox* catPort_ = nullptr;
    QLabel* portHint_ = nullptr;
    QComboBox* catSpeed_ = nullptr;
    bool filtering_ = false;

    QComboBox* cm108Device_ = nullptr;
    QSpinBox* cm108Pin_ = nullptr;

    QComboBox* gpioChip_ = nullptr;
    QSpinBox* gpioLine_ = nullptr;
    QCheckBox* gpioActiveLow_ = nullptr;

    QSpinBox* watchdog_ = nullptr;

    QPushButton* testButton_ = nullptr;
    QLabel* testHint_ = nullptr;
    QTimer testLimit_;
    std::optional<HeldTest> heldTest_;
    bool pressEnded_ = false; // the limit ended the press the button still holds
    bool autoPtt_ = false;
};

} // namespace zarvo
