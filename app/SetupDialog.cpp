#include "SetupDialog.h"

#include "PttOutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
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
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zarvo {
namespace {

// The pages, in the order of the tabs.
enum Page { SerialPage, CatPage, Cm108Page, GpioPage };

constexpr int kFirstComIndex = firstIndexOf("COM");
constexpr int kCatIndex = firstIndexOf("CAT");
constexpr int kCm108Index = firstIndexOf("CM108");
constexpr int kGpioIndex = firstIndexOf("GPIO");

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
    return speed == 0 ? SetupDialog::tr("Model default") : QString::number(speed);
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

QString textOr(const QComboBox* box, const QString& fallback)
{
    const QString text = box->currentText().trimmed();
    return text.isEmpty() ? fallback : text;
}

QLabel* makeNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Shared by a dialog and the thread that reads its rig models: the thread
// posts the models to `dialog` under the lock, and the dialog clears it
// under the lock as it goes. Posted and not yet run, the delivery goes with
// the dialog.
struct RigModelsDelivery {
    std::mutex mutex;
    SetupDialog* dialog = nullptr;
};

SetupDialog::SetupDialog(const OutputChoices& choices, const OutputSetup& setup, int watchdogMinutes,
                         QWidget* parent)
    : QDialog(parent), original_(setup), originalMinutes_(watchdogMinutes)
{
    setWindowTitle(tr("ZARVO setup"));

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));
    pages_->insertTab(SerialPage, makeSerialPage(), tr("Serial lines"));
    pages_->insertTab(CatPage, makeCatPage(choices), tr("CAT"));
    pages_->insertTab(Cm108Page, makeCm108Page(choices), tr("CM108"));
    pages_->insertTab(GpioPage, makeGpioPage(choices), tr("GPIO"));

    watchdog_ = new QSpinBox(this);
    watchdog_->setObjectName(QStringLiteral("txWatchdog"));
    watchdog_->setRange(0, kLongestWatchdogMinutes);
    watchdog_->setSpecialValueText(tr("Off"));
    watchdog_->setSuffix(tr(" min"));
    watchdog_->setToolTip(tr("Automatic keying stops after this many minutes without the operator "
                             "touching ZARVO."));
    auto* watchdogRow = new QFormLayout;
    watchdogRow->addRow(tr("TX watchdog:"), watchdog_);

    testButton_ = new QPushButton(tr("Test PTT"), this);
    testButton_->setObjectName(QStringLiteral("testPtt"));
    // Enter must never key: the button acts only while it is held down.
    testButton_->setAutoDefault(false);
    // A click leaves the focus on the field being edited; Tab reaches it.
    testButton_->setFocusPolicy(Qt::TabFocus);
    testButton_->installEventFilter(this);
    testHint_ = makeNote({}, this);
    testHint_->setObjectName(QStringLiteral("testPttHint"));
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testButton_);
    testRow->addWidget(testHint_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(watchdogRow);
    layout->addLayout(testRow);
    layout->addWidget(buttons);

    testLimit_.setSingleShot(true);
    testLimit_.setTimerType(Qt::PreciseTimer);
    testLimit_.setInterval(kTestPttLimit);
    connect(&testLimit_, &QTimer::timeout, this, &SetupDialog::endTestPtt);
    connect(testButton_, &QPushButton::pressed, this, &SetupDialog::pressTestPtt);
    connect(testButton_, &QPushButton::released, this, &SetupDialog::releaseTestPtt);
    // A test keys the output shown at its press, and no other.
    connect(pages_, &QTabWidget::currentChanged, this, &SetupDialog::endTestPtt);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SetupDialog::endTestPtt);

    showValues(setup, watchdogMinutes);
    showTestPttState();
}

SetupDialog::~SetupDialog()
{
    endTestPtt();
    if (delivery_) {
        const std::lock_guard guard(delivery_->mutex);
        delivery_->dialog = nullptr;
    }
}

QWidget* SetupDialog::makeSerialPage()
{
    auto* page = new QWidget;

    comEntry_ = new QComboBox(page);
    comEntry_->setObjectName(QStringLiteral("comEntry"));
    for (std::size_t i = 0; i < com_.size(); ++i)
        comEntry_->addItem(QStringLiteral("COM%1").arg(i + 1));

    // The key line's items follow the order of SerialKeyLine.
    keyLine_ = new QComboBox(page);
    keyLine_->setObjectName(QStringLiteral("keyLine"));
    keyLine_->addItems({tr("RTS"), tr("DTR"), tr("Both (RTS and DTR)")});
    polarity_ = new QComboBox(page);
    polarity_->setObjectName(QStringLiteral("polarity"));
    polarity_->addItems({tr("Keyed = line on"), tr("Keyed = line off")});
    otherLine_ = new QComboBox(page);
    otherLine_->setObjectName(QStringLiteral("otherLine"));
    otherLine_->addItems({tr("Held off"), tr("Held on")});

    auto* form = new QFormLayout(page);
    form->addRow(tr("COM entry:"), comEntry_);
    form->addRow(tr("Keying line:"), keyLine_);
    form->addRow(tr("Polarity:"), polarity_);
    form->addRow(tr("Line that does not key:"), otherLine_);
    form->addRow(makeNote(tr("If ZARVO crashes, an inverted line (keyed = line off) stays as it "
                             "was: released, or keyed if it was keyed at that moment."),
                          page));

    connect(comEntry_, &QComboBox::currentIndexChanged, this, [this] {
        endTestPtt();
        showComEntry();
    });
    for (QComboBox* box : {keyLine_, polarity_, otherLine_})
        connect(box, &QComboBox::currentIndexChanged, this, &SetupDialog::storeComEntry);
    return page;
}

QWidget* SetupDialog::makeCatPage(const OutputChoices& choices)
{
    auto* page = new QWidget;
    catPage_ = page;
    // The models are read when the page is first shown (eventFilter).
    page->installEventFilter(this);

    rigModels_ = new QStandardItemModel(this);
    rigFilter_ = new QSortFilterProxyModel(this);
    rigFilter_->setSourceModel(rigModels_);
    rigModelsNote_ = makeNote({}, page);
    rigModelsNote_->setObjectName(QStringLiteral("catModelsNote"));
    rigModelsNote_->hide();

    modelFilter_ = new QLineEdit(page);
    modelFilter_->setObjectName(QStringLiteral("catModelFilter"));
    modelFilter_->setPlaceholderText(tr("Search by maker or name"));
    modelFilter_->setClearButtonEnabled(true);
    modelFilter_->installEventFilter(this);
    modelList_ = new QListView(page);
    modelList_->setObjectName(QStringLiteral("catModels"));
    modelList_->setModel(rigFilter_);
    modelList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    modelList_->setSelectionMode(QAbstractItemView::SingleSelection);
    chosenModel_ = new QLabel(page);
    chosenModel_->setObjectName(QStringLiteral("catModel"));
    if (choices.loadRigModels) {
        loadRigModels_ = choices.loadRigModels;
        rigModelsState_ = RigModelsState::Reading;
    } else {
        showRigModels(choices.rigModels);
    }

    catPort_ = makeDeviceBox(choices.serialPorts, page);
    catPort_->setObjectName(QStringLiteral("catPort"));
    portHint_ = makeNote({}, page);
    portHint_->setObjectName(QStringLiteral("catPortHint"));
    catSpeed_ = new QComboBox(page);
    catSpeed_->setObjectName(QStringLiteral("catSpeed"));
    for (const int speed : kCatSpeeds)
        catSpeed_->addItem(speedText(speed), speed);

    auto* form = new QFormLayout(page);
    form->addRow(tr("Rig model:"), modelFilter_);
    form->addRow(modelList_);
    form->addRow(rigModelsNote_);
    form->addRow(chosenModel_);
    form->addRow(tr("Port:"), catPort_);
    form->addRow(portHint_);
    form->addRow(tr("Speed:"), catSpeed_);

    connect(modelFilter_, &QLineEdit::textChanged, this, &SetupDialog::filterCatModels);
    connect(modelList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &SetupDialog::catModelPicked);
    return page;
}

QWidget* SetupDialog::makeCm108Page(const OutputChoices& choices)
{
    auto* page = new QWidget;
    cm108Device_ = makeDeviceBox(choices.cm108Devices, page);
    cm108Device_->setObjectName(QStringLiteral("cm108Device"));
    cm108Pin_ = new QSpinBox(page);
    cm108Pin_->setObjectName(QStringLiteral("cm108Pin"));
    cm108Pin_->setRange(1, 8);

    auto* form = new QFormLayout(page);
    form->addRow(tr("Device:"), cm108Device_);
    form->addRow(tr("GPIO pin:"), cm108Pin_);
    form->addRow(makeNote(tr("Most CM108 interfaces key the transmitter with pin 3."), page));
    return page;
}

QWidget* SetupDialog::makeGpioPage(const OutputChoices& choices)
{
    auto* page = new QWidget;
    gpioChip_ = makeDeviceBox(choices.gpioChips, page);
    gpioChip_->setObjectName(QStringLiteral("gpioChip"));
    gpioLine_ = new QSpinBox(page);
    gpioLine_->setObjectName(QStringLiteral("gpioLine"));
    gpioLine_->setRange(0, INT_MAX);
    gpioActiveLow_ = new QCheckBox(tr("Active low (keyed = line low)"), page);
    gpioActiveLow_->setObjectName(QStringLiteral("gpioActiveLow"));

    auto* form = new QFormLayout(page);
    form->addRow(tr("Chip:"), gpioChip_);
    form->addRow(tr("Line offset:"), gpioLine_);
    form->addRow(gpioActiveLow_);
    return page;
}

OutputSetup SetupDialog::outputSetup() const
{
    const OutputSetup defaults;
    OutputSetup setup;
    setup.com = com_;
    setup.cat.model = catModel_;
    setup.cat.port = textOr(catPort_, defaults.cat.port);
    setup.cat.speed = catSpeed_->currentData().toInt();
    setup.cm108.device = textOr(cm108Device_, defaults.cm108.device);
    setup.cm108.pin = cm108Pin_->value();
    setup.gpio.chip = textOr(gpioChip_, defaults.gpio.chip);
    setup.gpio.line = gpioLine_->value();
    setup.gpio.activeLow = gpioActiveLow_->isChecked();
    return setup;
}

int SetupDialog::watchdogMinutes() const
{
    return watchdog_->value();
}

void SetupDialog::showOutput(int outputIndex)
{
    if (outputPlace(outputIndex).kind == findOutputKind("COM")) {
        pages_->setCurrentIndex(SerialPage);
        comEntry_->setCurrentIndex(outputIndex - kFirstComIndex);
    } else if (outputIndex == kCatIndex) {
        pages_->setCurrentIndex(CatPage);
    } else if (outputIndex == kCm108Index) {
        pages_->setCurrentIndex(Cm108Page);
    } else if (outputIndex == kGpioIndex) {
        pages_->setCurrentIndex(GpioPage);
    }
}

int SetupDialog::testOutputIndex() const
{
    switch (pages_->currentIndex()) {
    case CatPage:
        return kCatIndex;
    case Cm108Page:
        return kCm108Index;
    case GpioPage:
        return kGpioIndex;
    default:
        return kFirstComIndex + comEntry_->currentIndex();
    }
}

void SetupDialog::setTestPttLimit(std::chrono::milliseconds limit)
{
    testLimit_.setInterval(limit);
    showTestPttState();
}

void SetupDialog::setAutoPttChecked(bool checked)
{
    autoPtt_ = checked;
    if (checked)
        endTestPtt();
    showTestPttState();
}

void SetupDialog::done(int result)
{
    endTestPtt();
    if (result != Accepted)
        showValues(original_, originalMinutes_);
    QDialog::done(result);
}

void SetupDialog::hideEvent(QHideEvent* event)
{
    endTestPtt();
    QDialog::hideEvent(event);
}

bool SetupDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == testButton_) {
        // A fresh press of the button may key again after the limit ended
        // the previous one; dragging back onto the held button may not.
        const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
            || (key && key->key() == Qt::Key_Space && !key->isAutoRepeat()))
            pressEnded_ = false;
    } else if (watched == catPage_ && event->type() == QEvent::Show) {
        readRigModels();
    } else if (watched == modelFilter_ && event->type() == QEvent::KeyPress) {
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
    return QDialog::eventFilter(watched, event);
}

void SetupDialog::showRigModels(QList<RigModel> models)
{
    std::stable_sort(models.begin(), models.end(), [](const RigModel& a, const RigModel& b) {
        if (const int maker = a.maker.compare(b.maker, Qt::CaseInsensitive); maker != 0)
            return maker < 0;
        if (const int name = a.name.compare(b.name, Qt::CaseInsensitive); name != 0)
            return name < 0;
        return a.model < b.model;
    });
    rigModels_->clear();
    for (const RigModel& rig : std::as_const(models)) {
        auto* item = new QStandardItem(rigModelText(rig));
        item->setData(rig.model, kRigModelRole);
        item->setEditable(false);
        rigModels_->appendRow(item);
    }
}

void SetupDialog::readRigModels()
{
    if (!loadRigModels_)
        return; // known, or being read
    rigModelsNote_->setText(tr("Reading Hamlib's list of rig models..."));
    rigModelsNote_->show();
    delivery_ = std::make_shared<RigModelsDelivery>();
    delivery_->dialog = this;
    auto read = [load = std::exchange(loadRigModels_, {}), delivery = delivery_] {
        QList<RigModel> models;
        QString failure;
        try {
            models = load();
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        } catch (...) {
            failure = tr("an unknown error");
        }
        const std::lock_guard guard(delivery->mutex);
        if (SetupDialog* dialog = delivery->dialog) {
            QMetaObject::invokeMethod(
                dialog, [dialog, models, failure] { dialog->rigModelsRead(models, failure); },
                Qt::QueuedConnection);
        }
    };
    try {
        std::thread(std::move(read)).detach();
    } catch (const std::system_error& error) {
        rigModelsRead({}, QString::fromLocal8Bit(error.what()));
    }
}

void SetupDialog::rigModelsRead(const QList<RigModel>& models, const QString& failure)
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

void SetupDialog::showValues(const OutputSetup& setup, int watchdogMinutes)
{
    com_ = setup.com;
    showComEntry();

    chooseCatModel(setup.cat.model);
    catPort_->setCurrentText(setup.cat.port);
    int speedItem = catSpeed_->findData(setup.cat.speed);
    if (speedItem < 0) {
        // A speed from the file that the list lacks is offered in its place.
        speedItem = 1;
        while (speedItem < catSpeed_->count() && catSpeed_->itemData(speedItem).toInt() < setup.cat.speed)
            ++speedItem;
        catSpeed_->insertItem(speedItem, speedText(setup.cat.speed), setup.cat.speed);
    }
    catSpeed_->setCurrentIndex(speedItem);

    cm108Device_->setCurrentText(setup.cm108.device);
    cm108Pin_->setValue(setup.cm108.pin);
    gpioChip_->setCurrentText(setup.gpio.chip);
    gpioLine_->setValue(setup.gpio.line);
    gpioActiveLow_->setChecked(setup.gpio.activeLow);

    const bool inRange = watchdogMinutes >= 0 && watchdogMinutes <= kLongestWatchdogMinutes;
    watchdog_->setValue(inRange ? watchdogMinutes : 0);
}

void SetupDialog::showComEntry()
{
    const SerialLineOptions& com = com_[std::size_t(comEntry_->currentIndex())];
    {
        const QSignalBlocker keyLineBlocker(keyLine_);
        const QSignalBlocker polarityBlocker(polarity_);
        const QSignalBlocker otherLineBlocker(otherLine_);
        keyLine_->setCurrentIndex(int(com.line));
        polarity_->setCurrentIndex(com.keyedLevel ? 0 : 1);
        otherLine_->setCurrentIndex(com.otherLineOn ? 1 : 0);
    }
    otherLine_->setEnabled(com.line != SerialKeyLine::Both);
}

void SetupDialog::storeComEntry()
{
    SerialLineOptions& com = com_[std::size_t(comEntry_->currentIndex())];
    com.line = SerialKeyLine(keyLine_->currentIndex());
    com.keyedLevel = polarity_->currentIndex() == 0;
    com.otherLineOn = otherLine_->currentIndex() == 1;
    // With both lines keying, no line is left over.
    otherLine_->setEnabled(com.line != SerialKeyLine::Both);
}

void SetupDialog::chooseCatModel(int model)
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

void SetupDialog::filterCatModels(const QString& text)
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

void SetupDialog::catModelPicked(const QModelIndex& index)
{
    if (filtering_ || !index.isValid())
        return;
    chooseCatModel(index.data(kRigModelRole).toInt());
}

void SetupDialog::showPortHint()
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

void SetupDialog::pressTestPtt()
{
    if (heldTest_)
        return;
    if (autoPtt_ || pressEnded_) {
        testButton_->setDown(false);
        return;
    }
    heldTest_ = HeldTest{testOutputIndex(), outputSetup()};
    testLimit_.start();
    emit testPtt(true, heldTest_->outputIndex, heldTest_->setup);
}

void SetupDialog::releaseTestPtt()
{
    if (!heldTest_)
        return;
    const HeldTest test = std::move(*heldTest_);
    heldTest_.reset();
    testLimit_.stop();
    emit testPtt(false, test.outputIndex, test.setup);
}

void SetupDialog::endTestPtt()
{
    if (testButton_->isDown()) {
        pressEnded_ = true;
        testButton_->setDown(false);
    }
    releaseTestPtt();
}

void SetupDialog::showTestPttState()
{
    testButton_->setEnabled(!autoPtt_);
    if (autoPtt_) {
        const QString why = tr("Test PTT is unavailable while Auto PTT is on.");
        testHint_->setText(why);
        testButton_->setToolTip(why);
        return;
    }
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(testLimit_.intervalAsDuration());
    testHint_->setText(tr("Keys the output of the page shown while held down, %1 s at most.")
                           .arg(seconds.count()));
    testButton_->setToolTip({});
}

} // namespace zarvo
