// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputPages.h"

#include "OutputChoices.h"
#include "OutputSettings.h"
#include "SerialPortComponent.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QPointer>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zarvo {
namespace {

constexpr int kRigModelRole = Qt::UserRole;

// Serial speeds offered for a CAT port; 0 is the model's own default.
constexpr int kCatSpeeds[] = {0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Rig models that reach their rig through a program on the network, and the
// dummy rigs, which need no port at all.
constexpr int kNetworkRigModels[] = {2, 4, 5}; // NET rigctl, FLRig, TRXManager
constexpr int kDummyRigModels[] = {1, 6};      // Dummy, Dummy No VFO

template <std::size_t N>
bool isOneOf(int value, const int (&values)[N])
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

QString rigModelText(const RigModel& rig)
{
    return QStringLiteral("%1 %2 (%3)").arg(rig.maker, rig.name).arg(rig.model);
}

QString speedText(int speed)
{
    return speed == 0 ? OutputPage::tr("Model default") : QString::number(speed);
}

// An editable combo box offering `choices`, showing `text`.
QComboBox* makeDeviceBox(const QStringList& choices, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(choices);
    return box;
}

// The value a box was last shown, which may be longer than its line edit
// holds (32,767 characters).
constexpr const char* kShownValue = "shownValue";

// Shows `value` in a line edit, or an editable box's.
void showText(QLineEdit* edit, const QString& value)
{
    edit->setText(value);
    edit->setProperty(kShownValue, value);
}

void showText(QComboBox* box, const QString& value)
{
    box->setCurrentText(value);
    box->lineEdit()->setProperty(kShownValue, value);
}

// The field's text, or `fallback` when it is empty. A value too long for the
// line edit, which shows it cut, is given whole while the user leaves it as
// shown: Setup never cuts a value from the settings file.
QString textOr(const QLineEdit* edit, const QString& fallback)
{
    const QString shown = edit->text();
    const QString value = edit->property(kShownValue).toString();
    if (value.size() > shown.size() && shown.size() == edit->maxLength() && value.startsWith(shown))
        return value;
    const QString text = shown.trimmed();
    return text.isEmpty() ? fallback : text;
}

QString textOr(const QComboBox* box, const QString& fallback)
{
    return textOr(box->lineEdit(), fallback);
}

// Sets the tab order of a page's fields to the order given, top to bottom.
void setTabOrderOf(std::initializer_list<QWidget*> fields)
{
    QWidget* previous = nullptr;
    for (QWidget* field : fields) {
        if (previous)
            QWidget::setTabOrder(previous, field);
        previous = field;
    }
}

QLabel* makeNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The device lists' width, in characters, whatever their texts' length.
constexpr int kDeviceListCharacters = 30;

// A device chosen from those present, or typed. The list shows what the user
// reads of each device found (DeviceChoice's label); the path field holds
// what is stored. Choosing in the list fills the path field; typing a path
// selects its device in the list, or "Other". The note says why the device
// shown may not work now.
class DevicePicker final : public QObject {
public:
    DevicePicker(QList<DeviceChoice> devices, const QString& name, QWidget* page)
        : QObject(page), devices_(std::move(devices))
    {
        list = new QComboBox(page);
        list->setObjectName(name + QStringLiteral("s"));
        // A long device text ("... - not permitted: join the group dialout
        // ...") does not widen the page: the list takes the width the page
        // gives it, elides its texts and shows each whole in its hint.
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list->setMinimumContentsLength(kDeviceListCharacters);
        path = new QLineEdit(page);
        path->setObjectName(name);
        note = makeNote({}, page);
        note->setObjectName(name + QStringLiteral("Note"));
        connect(list, &QComboBox::activated, this, [this](int item) {
            const QVariant device = list->itemData(item);
            if (device.isValid())
                path->setText(device.toString());
            showNote();
        });
        connect(path, &QLineEdit::textChanged, this, &DevicePicker::followPath);
        fillList();
    }

    // The list's first item, which the empty path means ("Default
    // (/dev/ttyS0)"), or none; then the devices; then "Other". When the
    // empty path means a device found (`device`), that device is the first
    // item, once: "Default: Serial port (ttyS0)".
    void setEmptyMeaning(const QString& text, const QString& device = {})
    {
        emptyMeaning_ = text;
        emptyDevice_ = device;
        fillList();
    }

    void show(const QString& value)
    {
        showText(path, value);
        followPath();
    }

    QString value(const QString& fallback = {}) const { return textOr(path, fallback); }

private:
    void fillList()
    {
        const QSignalBlocker blocker(list);
        list->clear();
        if (!emptyMeaning_.isEmpty()) {
            list->addItem(emptyMeaning_, QString());
            list->setItemData(0, emptyMeaning_, Qt::ToolTipRole);
        }
        for (const DeviceChoice& device : std::as_const(devices_)) {
            const QString text =
                device.problem.isEmpty() ? device.label : tr("%1 - %2").arg(device.label, device.problem);
            if (!emptyMeaning_.isEmpty() && device.path == emptyDevice_) {
                list->setItemText(0, tr("Default: %1").arg(text));
                list->setItemData(0, list->itemText(0), Qt::ToolTipRole);
                continue;
            }
            list->addItem(text, device.path);
            list->setItemData(list->count() - 1, text, Qt::ToolTipRole);
        }
        if (devices_.isEmpty() && emptyMeaning_.isEmpty())
            list->addItem(tr("None found"));
        list->addItem(tr("Other (the path below)"));
        followPath();
    }

    void followPath()
    {
        const QString typed = path->text().trimmed();
        int item = list->findData(typed);
        if (!typed.isEmpty() && typed == emptyDevice_ && !emptyMeaning_.isEmpty())
            item = 0; // the default's device, typed: listed as the default
        if (typed.isEmpty() && emptyMeaning_.isEmpty())
            item = devices_.isEmpty() ? 0 : -1; // "None found", or no choice yet
        else if (item < 0)
            item = list->count() - 1; // Other
        const QSignalBlocker blocker(list);
        list->setCurrentIndex(item);
        showNote();
    }

    void showNote()
    {
        list->setToolTip(list->currentText());
        const QString typed = path->text().trimmed();
        const QString meant = typed.isEmpty() && !emptyMeaning_.isEmpty() ? emptyDevice_ : typed;
        QString text;
        for (const DeviceChoice& device : std::as_const(devices_)) {
            if (!meant.isEmpty() && device.path == meant)
                text = device.problem.isEmpty() ? QString() : tr("%1: %2").arg(device.label, device.problem);
        }
        if (!typed.isEmpty() && list->currentIndex() == list->count() - 1)
            text = tr("%1 is not among the devices found now.").arg(typed);
        note->setText(text);
        note->setVisible(!text.isEmpty());
    }

public:
    QComboBox* list = nullptr;
    QLineEdit* path = nullptr;
    QLabel* note = nullptr;

private:
    QList<DeviceChoice> devices_;
    QString emptyMeaning_;
    QString emptyDevice_;
};

// LPT1 to LPT3: no settings; for each entry its address and whether port
// access works here, and if not, why and how to mend it. The entry chosen is
// the one Test PTT keys.
class ParallelPage final : public OutputPage {
public:
    explicit ParallelPage(const OutputChoices& choices)
    {
        setWindowTitle(tr("LPT"));
        entry_ = new QComboBox(this);
        entry_->setObjectName(QStringLiteral("lptEntry"));
        auto* form = new QFormLayout(this);
        form->addRow(tr("&LPT entry:"), entry_);
        for (int entry = 0; entry < 3; ++entry) {
            entry_->addItem(QStringLiteral("LPT%1").arg(entry + 1));
            const DeviceChoice port = entry < choices.parallelPorts.size() ? choices.parallelPorts[entry]
                                                                          : DeviceChoice{};
            const QString text = port.label.isEmpty()
                ? tr("LPT%1: port access unknown").arg(entry + 1)
                : port.problem.isEmpty() ? port.label : tr("%1: %2").arg(port.label, port.problem);
            QLabel* state = makeNote(text, this);
            state->setObjectName(QStringLiteral("lptState%1").arg(entry + 1));
            state->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(state);
        }
        form->addRow(makeNote(tr("ZARVO keys by the port's control register: pins 1 and 16 move "
                                 "when the line is keyed."), this));
        connect(entry_, &QComboBox::currentIndexChanged, this, &OutputPage::entryChanged);
    }

    void showValues(const OutputSetup&) override {}
    void storeValues(OutputSetup&) const override {}
    int entry() const override { return entry_->currentIndex(); }
    void showEntry(int entry) override { entry_->setCurrentIndex(entry); }

private:
    QComboBox* entry_ = nullptr;
};

class SerialPage final : public OutputPage {
public:
    explicit SerialPage(const OutputChoices& choices);

    void showValues(const OutputSetup& setup) override;
    void storeValues(OutputSetup& setup) const override { setup.com = com_; }
    int entry() const override { return comEntry_->currentIndex(); }
    void showEntry(int entry) override { comEntry_->setCurrentIndex(entry); }

private:
    void showComEntry();
    void storeComEntry();

    std::array<SerialLineOptions, 8> com_{};
    QComboBox* comEntry_ = nullptr;
    DevicePicker* device_ = nullptr;
    QComboBox* keyLine_ = nullptr;
    QComboBox* polarity_ = nullptr;
    QComboBox* otherLine_ = nullptr;
};

SerialPage::SerialPage(const OutputChoices& choices)
{
    setWindowTitle(tr("Serial lines"));

    comEntry_ = new QComboBox(this);
    comEntry_->setObjectName(QStringLiteral("comEntry"));
    for (std::size_t i = 0; i < com_.size(); ++i)
        comEntry_->addItem(QStringLiteral("COM%1").arg(i + 1));
    device_ = new DevicePicker(choices.serialDevices, QStringLiteral("comDevice"), this);
    device_->path->setToolTip(tr("A device path, such as a /dev/serial/by-id name on Linux, which stays "
                                 "right when the adapter is plugged into another socket; empty or "
                                 "\"default\" for the entry's own port."));

    // The key line's items follow the order of SerialKeyLine.
    keyLine_ = new QComboBox(this);
    keyLine_->setObjectName(QStringLiteral("keyLine"));
    keyLine_->addItems({tr("RTS"), tr("DTR"), tr("Both (RTS and DTR)")});
    polarity_ = new QComboBox(this);
    polarity_->setObjectName(QStringLiteral("polarity"));
    polarity_->addItems({tr("Keyed = line on"), tr("Keyed = line off")});
    otherLine_ = new QComboBox(this);
    otherLine_->setObjectName(QStringLiteral("otherLine"));
    otherLine_->addItems({tr("Held off"), tr("Held on")});

    auto* form = new QFormLayout(this);
    form->addRow(tr("&COM entry:"), comEntry_);
    form->addRow(tr("&Device:"), device_->list);
    form->addRow(tr("Pat&h:"), device_->path);
    form->addRow(device_->note);
    form->addRow(tr("&Keying line:"), keyLine_);
    form->addRow(tr("Pola&rity:"), polarity_);
    form->addRow(tr("Line that does &not key:"), otherLine_);
    setTabOrderOf({comEntry_, device_->list, device_->path, keyLine_, polarity_, otherLine_});
    form->addRow(makeNote(tr("If ZARVO crashes, an inverted line (keyed = line off) stays as it "
                             "was: released, or keyed if it was keyed at that moment."),
                          this));

    connect(comEntry_, &QComboBox::currentIndexChanged, this, [this] {
        emit entryChanged();
        showComEntry();
    });
    for (QComboBox* box : {keyLine_, polarity_, otherLine_})
        connect(box, &QComboBox::currentIndexChanged, this, &SerialPage::storeComEntry);
    connect(device_->path, &QLineEdit::textChanged, this, &SerialPage::storeComEntry);
}

void SerialPage::showValues(const OutputSetup& setup)
{
    com_ = setup.com;
    showComEntry();
}

void SerialPage::showComEntry()
{
    const SerialLineOptions& com = com_[std::size_t(comEntry_->currentIndex())];
    {
        const QSignalBlocker keyLineBlocker(keyLine_);
        const QSignalBlocker polarityBlocker(polarity_);
        const QSignalBlocker otherLineBlocker(otherLine_);
        const QSignalBlocker pathBlocker(device_->path);
        const QString defaultDevice = SerialPortComponent::defaultDevice(comEntry_->currentIndex() + 1);
        device_->setEmptyMeaning(tr("Default (%1)").arg(defaultDevice), defaultDevice);
        device_->show(com.device);
        keyLine_->setCurrentIndex(int(com.line));
        polarity_->setCurrentIndex(com.keyedLevel ? 0 : 1);
        otherLine_->setCurrentIndex(com.otherLineOn ? 1 : 0);
    }
    otherLine_->setEnabled(com.line != SerialKeyLine::Both);
}

void SerialPage::storeComEntry()
{
    SerialLineOptions& com = com_[std::size_t(comEntry_->currentIndex())];
    com.device = serialDeviceFrom(device_->value());
    com.line = SerialKeyLine(keyLine_->currentIndex());
    com.keyedLevel = polarity_->currentIndex() == 0;
    com.otherLineOn = otherLine_->currentIndex() == 1;
    // With both lines keying, no line is left over.
    otherLine_->setEnabled(com.line != SerialKeyLine::Both);
}

class CatPage;

// Shared by a CAT page and a thread that reads for it (its rig models, or
// Test CAT's reading): the thread posts what it read to `page` under the
// lock, and the page clears it under the lock as it goes. Posted and not yet
// run, the delivery goes with the page.
struct RigModelsDelivery {
    std::mutex mutex;
    CatPage* page = nullptr;
};

// Runs `read` on a thread of its own and hands what it returned, or the
// message of what it raised, to `deliver(page, result, failure)` on the
// page's thread, while the page exists. A thread that cannot be started is
// delivered at once as the failure.
template <typename Read, typename Deliver>
void readOffThread(CatPage* page, std::shared_ptr<RigModelsDelivery> delivery, Read read, Deliver deliver)
{
    using Result = decltype(read());
    auto run = [read = std::move(read), deliver, delivery] {
        Result result{};
        QString failure;
        try {
            result = read();
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        } catch (...) {
            failure = QCoreApplication::translate("zarvo::CatPage", "an unknown error");
        }
        const std::lock_guard guard(delivery->mutex);
        if (CatPage* target = delivery->page) {
            QMetaObject::invokeMethod(
                target, [target, deliver, result, failure] { deliver(target, result, failure); },
                Qt::QueuedConnection);
        }
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error& error) {
        deliver(page, Result{}, QString::fromLocal8Bit(error.what()));
    }
}

// A choice of a CAT serial setting: its text, and the value kept (0 or the
// empty text: the model's own).
struct CatOption {
    const char* text;
    QVariant value;
};

class CatPage final : public OutputPage {
public:
    explicit CatPage(const OutputChoices& choices);
    ~CatPage() override;

    void showValues(const OutputSetup& setup) override;
    void storeValues(OutputSetup& setup) const override;

protected:
    // The models are read when the page is first shown.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Rig models: the list as it is shown, reading it once, and its arrival.
    enum class RigModelsState { Known, Reading, Failed };
    void showRigModels(QList<RigModel> models);
    void readRigModels();
    void rigModelsRead(const QList<RigModel>& models, const QString& failure);

    void chooseCatModel(int model);
    void filterCatModels(const QString& text);
    void catModelPicked(const QModelIndex& index);
    void showPortHint();
    // Test CAT: reads the rig with the settings shown, off the window's
    // thread; the answer or the error is shown when it arrives, unless the
    // page has given up waiting (kTestCatPatience) or gone.
    void testCat();
    void catTested(const QString& reading, const QString& failure, int attempt);

    int catModel_ = 0;
    RigModelsState rigModelsState_ = RigModelsState::Known;
    std::function<QList<RigModel>()> loadRigModels_; // until the reading starts
    // Where the thread that reads the rig models delivers them; cleared
    // when the page goes, so that the thread then delivers nothing.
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
    QComboBox* dataBits_ = nullptr;
    QComboBox* stopBits_ = nullptr;
    QComboBox* handshake_ = nullptr;
    QComboBox* dtrState_ = nullptr;
    QComboBox* rtsState_ = nullptr;
    QPushButton* testCatButton_ = nullptr;
    // Where the focus went when Test CAT was disabled for its read, while
    // it had the focus; the answer gives it back from there.
    QPointer<QWidget> focusAwayFromTestCat_;
    QLabel* testCatResult_ = nullptr;
    std::function<QString(const CatSettings&)> readCat_;
    std::shared_ptr<RigModelsDelivery> testDelivery_;
    QTimer testCatPatience_;
    int testAttempt_ = 0;
    bool filtering_ = false;
};

// How long Test CAT waits for a rig's answer before it says there was none.
constexpr std::chrono::seconds kTestCatPatience{15};

QComboBox* makeOptionBox(const char* name, std::initializer_list<CatOption> options, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    for (const CatOption& option : options)
        box->addItem(OutputPage::tr(option.text), option.value);
    return box;
}

// Shows `value` in an option box; a value it does not list shows the first
// choice, the model's own.
void showOption(QComboBox* box, const QVariant& value)
{
    const int item = box->findData(value);
    box->setCurrentIndex(item < 0 ? 0 : item);
}

CatPage::CatPage(const OutputChoices& choices)
{
    setWindowTitle(tr("CAT"));

    rigModels_ = new QStandardItemModel(this);
    rigFilter_ = new QSortFilterProxyModel(this);
    rigFilter_->setSourceModel(rigModels_);
    rigModelsNote_ = makeNote({}, this);
    rigModelsNote_->setObjectName(QStringLiteral("catModelsNote"));
    rigModelsNote_->hide();

    modelFilter_ = new QLineEdit(this);
    modelFilter_->setObjectName(QStringLiteral("catModelFilter"));
    modelFilter_->setPlaceholderText(tr("Search by maker or name"));
    modelFilter_->setClearButtonEnabled(true);
    modelFilter_->installEventFilter(this);
    modelList_ = new QListView(this);
    modelList_->setObjectName(QStringLiteral("catModels"));
    modelList_->setModel(rigFilter_);
    modelList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    modelList_->setSelectionMode(QAbstractItemView::SingleSelection);
    chosenModel_ = new QLabel(this);
    chosenModel_->setObjectName(QStringLiteral("catModel"));
    if (choices.loadRigModels) {
        loadRigModels_ = choices.loadRigModels;
        rigModelsState_ = RigModelsState::Reading;
    } else {
        showRigModels(choices.rigModels);
    }

    catPort_ = makeDeviceBox(choices.serialPorts, this);
    catPort_->setObjectName(QStringLiteral("catPort"));
    portHint_ = makeNote({}, this);
    portHint_->setObjectName(QStringLiteral("catPortHint"));
    catSpeed_ = new QComboBox(this);
    catSpeed_->setObjectName(QStringLiteral("catSpeed"));
    for (const int speed : kCatSpeeds)
        catSpeed_->addItem(speedText(speed), speed);

    dataBits_ = makeOptionBox("catDataBits", {{"Model default", 0}, {"7", 7}, {"8", 8}}, this);
    stopBits_ = makeOptionBox("catStopBits", {{"Model default", 0}, {"1", 1}, {"2", 2}}, this);
    handshake_ = makeOptionBox("catHandshake",
                               {{"Model default", QString()}, {"None", QStringLiteral("None")},
                                {"XON/XOFF", QStringLiteral("XONXOFF")},
                                {"Hardware (RTS/CTS)", QStringLiteral("Hardware")}},
                               this);
    const std::initializer_list<CatOption> lineStates = {
        {"Model default", QString()}, {"On", QStringLiteral("ON")}, {"Off", QStringLiteral("OFF")}};
    dtrState_ = makeOptionBox("catDtr", lineStates, this);
    rtsState_ = makeOptionBox("catRts", lineStates, this);
    const QString lineHint = tr("Some interfaces take their power from DTR or RTS, or key the "
                                "transmitter on one of them: set it off or on here.");
    dtrState_->setToolTip(lineHint);
    rtsState_->setToolTip(lineHint);

    readCat_ = choices.readCat;
    testCatButton_ = new QPushButton(tr("Test &CAT"), this);
    testCatButton_->setObjectName(QStringLiteral("testCat"));
    testCatButton_->setAutoDefault(false);
    testCatButton_->setEnabled(bool(readCat_));
    testCatResult_ = makeNote({}, this);
    testCatResult_->setObjectName(QStringLiteral("testCatResult"));
    testCatResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testCatPatience_.setSingleShot(true);
    testCatPatience_.setInterval(kTestCatPatience);
    connect(testCatButton_, &QPushButton::clicked, this, &CatPage::testCat);
    connect(&testCatPatience_, &QTimer::timeout, this, [this] {
        catTested({}, tr("no answer within %1 s").arg(kTestCatPatience.count()), testAttempt_);
    });

    auto* form = new QFormLayout(this);
    if (!choices.catNote.isEmpty()) {
        QLabel* note = makeNote(choices.catNote, this);
        note->setObjectName(QStringLiteral("catNote"));
        form->addRow(note);
    }
    form->addRow(tr("Rig &model:"), modelFilter_);
    form->addRow(modelList_);
    form->addRow(rigModelsNote_);
    form->addRow(chosenModel_);
    form->addRow(tr("&Port:"), catPort_);
    form->addRow(portHint_);
    form->addRow(tr("Spee&d:"), catSpeed_);
    form->addRow(tr("Data &bits:"), dataBits_);
    form->addRow(tr("St&op bits:"), stopBits_);
    form->addRow(tr("&Handshake:"), handshake_);
    form->addRow(tr("DT&R line:"), dtrState_);
    form->addRow(tr("RTS l&ine:"), rtsState_);
    form->addRow(testCatButton_, testCatResult_);
    setTabOrderOf({modelFilter_, modelList_, catPort_, catSpeed_, dataBits_, stopBits_, handshake_,
                   dtrState_, rtsState_, testCatButton_});

    connect(modelFilter_, &QLineEdit::textChanged, this, &CatPage::filterCatModels);
    connect(modelList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CatPage::catModelPicked);
}

CatPage::~CatPage()
{
    for (const std::shared_ptr<RigModelsDelivery>& delivery : {delivery_, testDelivery_}) {
        if (delivery) {
            const std::lock_guard guard(delivery->mutex);
            delivery->page = nullptr;
        }
    }
}

void CatPage::testCat()
{
    if (!readCat_)
        return;
    OutputSetup setup;
    storeValues(setup);
    const int attempt = ++testAttempt_;
    const bool focused = testCatButton_->hasFocus();
    testCatButton_->setEnabled(false);
    focusAwayFromTestCat_ = focused ? window()->focusWidget() : nullptr;
    testCatResult_->setText(tr("Reading the rig..."));
    testCatPatience_.start();
    if (!testDelivery_) {
        testDelivery_ = std::make_shared<RigModelsDelivery>();
        testDelivery_->page = this;
    }
    readOffThread(
        this, testDelivery_, [readCat = readCat_, settings = setup.cat] { return readCat(settings); },
        [attempt](CatPage* page, const QString& reading, const QString& failure) {
            page->catTested(reading, failure, attempt);
        });
}

void CatPage::catTested(const QString& reading, const QString& failure, int attempt)
{
    if (attempt != testAttempt_ || testCatButton_->isEnabled())
        return; // an answer after the page gave up waiting, or an old one
    testCatPatience_.stop();
    testCatButton_->setEnabled(true);
    // The focus stays on Test CAT, unless the user has moved it meanwhile.
    if (focusAwayFromTestCat_ && window()->focusWidget() == focusAwayFromTestCat_)
        testCatButton_->setFocus(Qt::OtherFocusReason);
    focusAwayFromTestCat_ = nullptr;
    testCatResult_->setText(failure.isEmpty() ? tr("The rig answers: %1").arg(reading)
                                              : tr("No answer: %1").arg(failure));
}

void CatPage::showValues(const OutputSetup& setup)
{
    chooseCatModel(setup.cat.model);
    showText(catPort_, setup.cat.port);
    int speedItem = catSpeed_->findData(setup.cat.speed);
    if (speedItem < 0) {
        // A speed from the file that the list lacks is offered in its place.
        speedItem = 1;
        while (speedItem < catSpeed_->count() && catSpeed_->itemData(speedItem).toInt() < setup.cat.speed)
            ++speedItem;
        catSpeed_->insertItem(speedItem, speedText(setup.cat.speed), setup.cat.speed);
    }
    catSpeed_->setCurrentIndex(speedItem);
    showOption(dataBits_, setup.cat.dataBits);
    showOption(stopBits_, setup.cat.stopBits);
    showOption(handshake_, setup.cat.handshake);
    showOption(dtrState_, setup.cat.dtrState);
    showOption(rtsState_, setup.cat.rtsState);
}

void CatPage::storeValues(OutputSetup& setup) const
{
    setup.cat.model = catModel_;
    setup.cat.port = textOr(catPort_, CatSettings{}.port);
    setup.cat.speed = catSpeed_->currentData().toInt();
    setup.cat.dataBits = dataBits_->currentData().toInt();
    setup.cat.stopBits = stopBits_->currentData().toInt();
    setup.cat.handshake = handshake_->currentData().toString();
    setup.cat.dtrState = dtrState_->currentData().toString();
    setup.cat.rtsState = rtsState_->currentData().toString();
}

void CatPage::showEvent(QShowEvent* event)
{
    readRigModels();
    OutputPage::showEvent(event);
}

bool CatPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == modelFilter_ && event->type() == QEvent::KeyPress) {
        // Enter and Down go from the search to the list of matches (Enter
        // picks the first match unless the chosen model is among them); Enter
        // does not close the dialog from here.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            if (rigFilter_->rowCount() > 0) {
                if (!modelList_->currentIndex().isValid())
                    modelList_->setCurrentIndex(rigFilter_->index(0, 0));
                modelList_->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
    }
    return OutputPage::eventFilter(watched, event);
}

void CatPage::showRigModels(QList<RigModel> models)
{
    sortRigModels(models);
    rigModels_->clear();
    for (const RigModel& rig : std::as_const(models)) {
        auto* item = new QStandardItem(rigModelText(rig));
        item->setData(rig.model, kRigModelRole);
        item->setEditable(false);
        rigModels_->appendRow(item);
    }
}

void CatPage::readRigModels()
{
    if (!loadRigModels_)
        return; // known, or being read
    rigModelsNote_->setText(tr("Reading Hamlib's list of rig models..."));
    rigModelsNote_->show();
    delivery_ = std::make_shared<RigModelsDelivery>();
    delivery_->page = this;
    readOffThread(this, delivery_, [load = std::exchange(loadRigModels_, {})] { return load(); },
                  [](CatPage* page, const QList<RigModel>& models, const QString& failure) {
                      page->rigModelsRead(models, failure);
                  });
}

void CatPage::rigModelsRead(const QList<RigModel>& models, const QString& failure)
{
    if (!failure.isEmpty()) {
        rigModelsState_ = RigModelsState::Failed;
        rigModelsNote_->setText(tr("Hamlib's rig models cannot be listed: %1").arg(failure));
        chooseCatModel(catModel_);
        return;
    }
    rigModelsState_ = RigModelsState::Known;
    rigModelsNote_->hide();
    showRigModels(models);
    chooseCatModel(catModel_);
}

void CatPage::chooseCatModel(int model)
{
    catModel_ = model;
    QModelIndex item;
    const QModelIndexList found =
        rigModels_->match(rigModels_->index(0, 0), kRigModelRole, model, 1, Qt::MatchExactly);
    if (found.isEmpty()) {
        // A model this Hamlib does not list, or one chosen before the list
        // is read, stays chosen, under its number.
        const QString text = rigModelsState_ == RigModelsState::Known ? tr("Unknown model (%1)").arg(model)
                                                                      : tr("Rig model %1").arg(model);
        auto* unknown = new QStandardItem(text);
        unknown->setData(model, kRigModelRole);
        unknown->setEditable(false);
        rigModels_->appendRow(unknown);
        item = unknown->index();
    } else {
        item = found.first();
    }
    chosenModel_->setText(tr("Chosen: %1").arg(item.data().toString()));

    const QModelIndex shown = rigFilter_->mapFromSource(item);
    if (shown != modelList_->currentIndex()) {
        filtering_ = true;
        if (shown.isValid())
            modelList_->setCurrentIndex(shown);
        else
            modelList_->selectionModel()->clear();
        filtering_ = false;
    }
    showPortHint();
}

void CatPage::filterCatModels(const QString& text)
{
    // Every word typed must appear in "Maker Name (number)", in any order
    // and letter case.
    QString pattern = QStringLiteral("^");
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
        pattern += QStringLiteral("(?=.*%1)").arg(QRegularExpression::escape(word));
    filtering_ = true;
    rigFilter_->setFilterRegularExpression(
        QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    filtering_ = false;
    // Filtering moves the list's current row; the chosen model stays, and
    // is marked where it is still listed.
    chooseCatModel(catModel_);
}

void CatPage::catModelPicked(const QModelIndex& index)
{
    if (filtering_ || !index.isValid())
        return;
    chooseCatModel(index.data(kRigModelRole).toInt());
}

void CatPage::showPortHint()
{
    if (isOneOf(catModel_, kNetworkRigModels))
        portHint_->setText(tr("host:port of the program that serves the rig, such as "
                              "localhost:4532 for rigctld."));
    else if (isOneOf(catModel_, kDummyRigModels))
        portHint_->setText(tr("The dummy rig needs no port."));
    else
        portHint_->setText(tr("The rig's serial port; a by-id name stays right when the adapter "
                              "is plugged into another socket."));
}

class Cm108Page final : public OutputPage {
public:
    explicit Cm108Page(const OutputChoices& choices)
    {
        setWindowTitle(tr("CM108"));
        for (const DeviceChoice& device : choices.cm108Choices)
            present_ << device.path;
        device_ = new DevicePicker(choices.cm108Choices, QStringLiteral("cm108Device"), this);
        device_->path->setPlaceholderText(tr("No CM108 interface found"));
        pin_ = new QSpinBox(this);
        pin_->setObjectName(QStringLiteral("cm108Pin"));
        pin_->setRange(1, 8);

        auto* form = new QFormLayout(this);
        form->addRow(tr("&Device:"), device_->list);
        form->addRow(tr("Pat&h:"), device_->path);
        form->addRow(device_->note);
        form->addRow(tr("GPIO &pin:"), pin_);
        form->addRow(makeNote(tr("Most CM108 interfaces key the transmitter with pin 3."), this));
        setTabOrderOf({device_->list, device_->path, pin_});
    }

    void showValues(const OutputSetup& setup) override
    {
        // Only devices that exist are offered: the default device, never
        // chosen, is not shown where it is not present (and stays stored).
        const bool absentDefault =
            setup.cm108.device == Cm108Settings{}.device && !present_.contains(setup.cm108.device);
        device_->show(absentDefault ? QString() : setup.cm108.device);
        pin_->setValue(setup.cm108.pin);
    }
    void storeValues(OutputSetup& setup) const override
    {
        setup.cm108.device = device_->value(Cm108Settings{}.device);
        setup.cm108.pin = pin_->value();
    }

private:
    QStringList present_;
    DevicePicker* device_ = nullptr;
    QSpinBox* pin_ = nullptr;
};

// The chip chosen from those found, by its label and name ("pinctrl-rp1
// (gpiochip4)", with what keeps the user from opening it), or typed by hand;
// the line chosen by its name ("GPIO17 (line 17)", "in use by" the program
// holding it) or by its offset. A chip chosen from the list is stored by its
// name and its label, so that a renumbered chip is found again; a chip typed
// by hand by what was typed alone.
class GpioPage final : public OutputPage {
public:
    explicit GpioPage(const OutputChoices& choices) : chips_(choices.gpioChipChoices)
    {
        setWindowTitle(tr("GPIO"));
        chip_ = makeDeviceBox({}, this);
        chip_->setObjectName(QStringLiteral("gpioChip"));
        if (chips_.isEmpty()) {
            chip_->addItems(choices.gpioChips);
        } else {
            for (const GpioChipChoice& chip : std::as_const(chips_)) {
                const QString text = chip.device.problem.isEmpty()
                    ? chip.device.label
                    : tr("%1 - %2").arg(chip.device.label, chip.device.problem);
                chip_->addItem(text);
                chip_->setItemData(chip_->count() - 1, text, Qt::ToolTipRole);
            }
        }
        lineName_ = new QComboBox(this);
        lineName_->setObjectName(QStringLiteral("gpioLineName"));
        lineName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        lineName_->setMinimumContentsLength(kDeviceListCharacters);
        line_ = new QSpinBox(this);
        line_->setObjectName(QStringLiteral("gpioLine"));
        line_->setRange(0, INT_MAX);
        activeLow_ = new QCheckBox(tr("&Active low (keyed = line low)"), this);
        activeLow_->setObjectName(QStringLiteral("gpioActiveLow"));

        connect(chip_, &QComboBox::currentTextChanged, this, [this] { fillLines(); });
        connect(lineName_, &QComboBox::activated, this, [this](int item) {
            const QVariant offset = lineName_->itemData(item);
            if (offset.isValid())
                line_->setValue(offset.toInt());
        });
        connect(line_, &QSpinBox::valueChanged, this, [this] { followLine(); });

        auto* form = new QFormLayout(this);
        form->addRow(tr("&Chip:"), chip_);
        form->addRow(tr("L&ine:"), lineName_);
        form->addRow(tr("&Line offset:"), line_);
        form->addRow(activeLow_);
        setTabOrderOf({chip_, lineName_, line_, activeLow_});
        fillLines();
    }

    void showValues(const OutputSetup& setup) override
    {
        // The chip saved with a label is the listed chip of that label, where
        // one has it (the kernel may have numbered it otherwise since).
        const int listed = listedChip(setup.gpio.chip, setup.gpio.chipLabel);
        if (listed >= 0) {
            const QSignalBlocker blocker(chip_);
            chip_->setCurrentIndex(listed);
            chip_->lineEdit()->setProperty(kShownValue, chip_->currentText());
        } else {
            showText(chip_, setup.gpio.chip);
        }
        fillLines();
        line_->setValue(setup.gpio.line);
        followLine();
        activeLow_->setChecked(setup.gpio.activeLow);
    }
    void storeValues(OutputSetup& setup) const override
    {
        if (const GpioChipChoice* chip = chosenChip()) {
            setup.gpio.chip = QFileInfo(chip->device.path).fileName();
            // A chip listed without its label (one this user may not open
            // yet) keeps the label saved with it.
            if (!chip->label.isEmpty() || setup.gpio.chip != shownChip_)
                setup.gpio.chipLabel = chip->label;
        } else {
            setup.gpio.chip = textOr(chip_, GpioSettings{}.chip);
            // A label saved with this chip stays while the chip shown is the
            // one saved; a chip typed anew is that chip alone.
            if (setup.gpio.chip != shownChip_)
                setup.gpio.chipLabel.clear();
        }
        setup.gpio.line = line_->value();
        setup.gpio.activeLow = activeLow_->isChecked();
    }

private:
    // The listed chip whose label is `label`, else the one named `chip`
    // (gpiochip4, /dev/gpiochip4); -1 when none is.
    int listedChip(const QString& chip, const QString& label)
    {
        shownChip_ = chip;
        for (qsizetype i = 0; !label.isEmpty() && i < chips_.size(); ++i) {
            if (chips_[i].label == label)
                return int(i);
        }
        for (qsizetype i = 0; i < chips_.size(); ++i) {
            const QString name = QFileInfo(chips_[i].device.path).fileName();
            if (chip == name || gpioPathOf(chip) == QStringLiteral("/dev/") + name)
                return int(i);
        }
        return -1;
    }

    // "4" and "/dev/gpiochip4" name gpiochip4, as GpioLine reads them.
    static QString gpioPathOf(const QString& chip)
    {
        static const QRegularExpression number(QStringLiteral("^\\d+$"));
        if (number.match(chip).hasMatch())
            return QStringLiteral("/dev/gpiochip%1").arg(chip.toULongLong());
        return chip.startsWith(QLatin1String("/dev/")) ? chip : QStringLiteral("/dev/") + chip;
    }

    // The listed chip the box shows, or null for a chip typed by hand.
    const GpioChipChoice* chosenChip() const
    {
        const QString text = chip_->currentText();
        for (int i = 0; i < chip_->count() && i < chips_.size(); ++i) {
            if (chip_->itemText(i) == text)
                return &chips_[i];
        }
        return nullptr;
    }

    void fillLines()
    {
        const QSignalBlocker blocker(lineName_);
        lineName_->clear();
        if (const GpioChipChoice* chip = chosenChip()) {
            for (qsizetype offset = 0; offset < chip->lines.size(); ++offset) {
                const GpioLineChoice& line = chip->lines[offset];
                QString text = line.name.isEmpty() ? tr("Line %1").arg(offset)
                                                   : tr("%1 (line %2)").arg(line.name).arg(offset);
                if (!line.consumer.isEmpty())
                    text = tr("%1 - in use by %2").arg(text, line.consumer);
                lineName_->addItem(text, int(offset));
                lineName_->setItemData(lineName_->count() - 1, text, Qt::ToolTipRole);
            }
        }
        lineName_->addItem(tr("Other (the offset below)"));
        followLine();
    }

    void followLine()
    {
        const int item = lineName_->findData(line_->value());
        const QSignalBlocker blocker(lineName_);
        lineName_->setCurrentIndex(item >= 0 ? item : lineName_->count() - 1);
        lineName_->setToolTip(lineName_->currentText());
    }

    QList<GpioChipChoice> chips_;
    QString shownChip_;
    QComboBox* chip_ = nullptr;
    QComboBox* lineName_ = nullptr;
    QSpinBox* line_ = nullptr;
    QCheckBox* activeLow_ = nullptr;
};

} // namespace

OutputPage* makeSerialPage(const OutputChoices& choices)
{
    return new SerialPage(choices);
}

OutputPage* makeParallelPage(const OutputChoices& choices)
{
    return new ParallelPage(choices);
}

OutputPage* makeCatPage(const OutputChoices& choices)
{
    return new CatPage(choices);
}

OutputPage* makeCm108Page(const OutputChoices& choices)
{
    return new Cm108Page(choices);
}

OutputPage* makeGpioPage(const OutputChoices& choices)
{
    return new GpioPage(choices);
}

} // namespace zarvo
