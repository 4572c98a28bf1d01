#include "OutputPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <functional>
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

// Shows `value` in an editable box.
void showText(QComboBox* box, const QString& value)
{
    box->setCurrentText(value);
    box->setProperty(kShownValue, value);
}

// The box's text, or `fallback` when it is empty. A value too long for the
// line edit, which shows it cut, is given whole while the user leaves it as
// shown: Setup never cuts a value from the settings file.
QString textOr(const QComboBox* box, const QString& fallback)
{
    const QString shown = box->currentText();
    const QString value = box->property(kShownValue).toString();
    if (value.size() > shown.size() && box->lineEdit() && shown.size() == box->lineEdit()->maxLength()
        && value.startsWith(shown))
        return value;
    const QString text = shown.trimmed();
    return text.isEmpty() ? fallback : text;
}

QLabel* makeNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

class SerialPage final : public OutputPage {
public:
    SerialPage();

    void showValues(const OutputSetup& setup) override;
    void storeValues(OutputSetup& setup) const override { setup.com = com_; }
    int entry() const override { return comEntry_->currentIndex(); }
    void showEntry(int entry) override { comEntry_->setCurrentIndex(entry); }

private:
    void showComEntry();
    void storeComEntry();

    std::array<SerialLineOptions, 8> com_{};
    QComboBox* comEntry_ = nullptr;
    QComboBox* keyLine_ = nullptr;
    QComboBox* polarity_ = nullptr;
    QComboBox* otherLine_ = nullptr;
};

SerialPage::SerialPage()
{
    setWindowTitle(tr("Serial lines"));

    comEntry_ = new QComboBox(this);
    comEntry_->setObjectName(QStringLiteral("comEntry"));
    for (std::size_t i = 0; i < com_.size(); ++i)
        comEntry_->addItem(QStringLiteral("COM%1").arg(i + 1));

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
    form->addRow(tr("COM entry:"), comEntry_);
    form->addRow(tr("Keying line:"), keyLine_);
    form->addRow(tr("Polarity:"), polarity_);
    form->addRow(tr("Line that does not key:"), otherLine_);
    form->addRow(makeNote(tr("If ZARVO crashes, an inverted line (keyed = line off) stays as it "
                             "was: released, or keyed if it was keyed at that moment."),
                          this));

    connect(comEntry_, &QComboBox::currentIndexChanged, this, [this] {
        emit entryChanged();
        showComEntry();
    });
    for (QComboBox* box : {keyLine_, polarity_, otherLine_})
        connect(box, &QComboBox::currentIndexChanged, this, &SerialPage::storeComEntry);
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
        keyLine_->setCurrentIndex(int(com.line));
        polarity_->setCurrentIndex(com.keyedLevel ? 0 : 1);
        otherLine_->setCurrentIndex(com.otherLineOn ? 1 : 0);
    }
    otherLine_->setEnabled(com.line != SerialKeyLine::Both);
}

void SerialPage::storeComEntry()
{
    SerialLineOptions& com = com_[std::size_t(comEntry_->currentIndex())];
    com.line = SerialKeyLine(keyLine_->currentIndex());
    com.keyedLevel = polarity_->currentIndex() == 0;
    com.otherLineOn = otherLine_->currentIndex() == 1;
    // With both lines keying, no line is left over.
    otherLine_->setEnabled(com.line != SerialKeyLine::Both);
}

class CatPage;

// Shared by a CAT page and the thread that reads its rig models: the thread
// posts the models to `page` under the lock, and the page clears it under
// the lock as it goes. Posted and not yet run, the delivery goes with the
// page.
struct RigModelsDelivery {
    std::mutex mutex;
    CatPage* page = nullptr;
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
    bool filtering_ = false;
};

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

    auto* form = new QFormLayout(this);
    form->addRow(tr("Rig model:"), modelFilter_);
    form->addRow(modelList_);
    form->addRow(rigModelsNote_);
    form->addRow(chosenModel_);
    form->addRow(tr("Port:"), catPort_);
    form->addRow(portHint_);
    form->addRow(tr("Speed:"), catSpeed_);

    connect(modelFilter_, &QLineEdit::textChanged, this, &CatPage::filterCatModels);
    connect(modelList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CatPage::catModelPicked);
}

CatPage::~CatPage()
{
    if (delivery_) {
        const std::lock_guard guard(delivery_->mutex);
        delivery_->page = nullptr;
    }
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
}

void CatPage::storeValues(OutputSetup& setup) const
{
    setup.cat.model = catModel_;
    setup.cat.port = textOr(catPort_, CatSettings{}.port);
    setup.cat.speed = catSpeed_->currentData().toInt();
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

void CatPage::readRigModels()
{
    if (!loadRigModels_)
        return; // known, or being read
    rigModelsNote_->setText(tr("Reading Hamlib's list of rig models..."));
    rigModelsNote_->show();
    delivery_ = std::make_shared<RigModelsDelivery>();
    delivery_->page = this;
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
        if (CatPage* page = delivery->page) {
            QMetaObject::invokeMethod(
                page, [page, models, failure] { page->rigModelsRead(models, failure); },
                Qt::QueuedConnection);
        }
    };
    try {
        std::thread(std::move(read)).detach();
    } catch (const std::system_error& error) {
        rigModelsRead({}, QString::fromLocal8Bit(error.what()));
    }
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
        device_ = makeDeviceBox(choices.cm108Devices, this);
        device_->setObjectName(QStringLiteral("cm108Device"));
        pin_ = new QSpinBox(this);
        pin_->setObjectName(QStringLiteral("cm108Pin"));
        pin_->setRange(1, 8);

        auto* form = new QFormLayout(this);
        form->addRow(tr("Device:"), device_);
        form->addRow(tr("GPIO pin:"), pin_);
        form->addRow(makeNote(tr("Most CM108 interfaces key the transmitter with pin 3."), this));
    }

    void showValues(const OutputSetup& setup) override
    {
        showText(device_, setup.cm108.device);
        pin_->setValue(setup.cm108.pin);
    }
    void storeValues(OutputSetup& setup) const override
    {
        setup.cm108.device = textOr(device_, Cm108Settings{}.device);
        setup.cm108.pin = pin_->value();
    }

private:
    QComboBox* device_ = nullptr;
    QSpinBox* pin_ = nullptr;
};

class GpioPage final : public OutputPage {
public:
    explicit GpioPage(const OutputChoices& choices)
    {
        setWindowTitle(tr("GPIO"));
        chip_ = makeDeviceBox(choices.gpioChips, this);
        chip_->setObjectName(QStringLiteral("gpioChip"));
        line_ = new QSpinBox(this);
        line_->setObjectName(QStringLiteral("gpioLine"));
        line_->setRange(0, INT_MAX);
        activeLow_ = new QCheckBox(tr("Active low (keyed = line low)"), this);
        activeLow_->setObjectName(QStringLiteral("gpioActiveLow"));

        auto* form = new QFormLayout(this);
        form->addRow(tr("Chip:"), chip_);
        form->addRow(tr("Line offset:"), line_);
        form->addRow(activeLow_);
    }

    void showValues(const OutputSetup& setup) override
    {
        showText(chip_, setup.gpio.chip);
        line_->setValue(setup.gpio.line);
        activeLow_->setChecked(setup.gpio.activeLow);
    }
    void storeValues(OutputSetup& setup) const override
    {
        setup.gpio.chip = textOr(chip_, GpioSettings{}.chip);
        setup.gpio.line = line_->value();
        setup.gpio.activeLow = activeLow_->isChecked();
    }

private:
    QComboBox* chip_ = nullptr;
    QSpinBox* line_ = nullptr;
    QCheckBox* activeLow_ = nullptr;
};

} // namespace

OutputPage* makeSerialPage(const OutputChoices&)
{
    return new SerialPage;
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
