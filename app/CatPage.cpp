// SPDX-License-Identifier: GPL-3.0-or-later
// The CAT page of the setup dialog, with its Test CAT, and the CAT output's
// keys in the settings file's [CAT].

#include "OutputChoices.h"
#include "OutputPage.h"
#include "PageFields.h"
#include "ReadOffThread.h"
#include "SettingsKeys.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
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

// A choice of a CAT serial setting: its text, and the value kept (0 or the
// empty text: the model's own).
struct CatOption {
    const char* text;
    QVariant value;
};

// The rig's model, port and serial settings, and Test CAT. The page reads
// rig models that the choices do not know yet with their loadRigModels, on a
// thread of its own, when it is first shown, so the dialog never waits for
// Hamlib; they fill the list when they arrive (not at all once the page is
// gone). Until then the list holds the chosen model by its number, and the
// page keeps it.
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
    std::shared_ptr<PageDelivery<CatPage>> delivery_;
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
    std::shared_ptr<PageDelivery<CatPage>> testDelivery_;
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
    for (const std::shared_ptr<PageDelivery<CatPage>>& delivery : {delivery_, testDelivery_}) {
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
        testDelivery_ = std::make_shared<PageDelivery<CatPage>>();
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
    delivery_ = std::make_shared<PageDelivery<CatPage>>();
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

// Hamlib's words for a CAT serial port's handshake and control lines.
const QStringList kCatHandshakes = {QStringLiteral("None"), QStringLiteral("XONXOFF"), QStringLiteral("Hardware")};
const QStringList kCatLineStates = {QStringLiteral("ON"), QStringLiteral("OFF")};

} // namespace

void CatKind::load(const IniFile& ini, const QString& section, int, OutputSetup& setup)
{
    CatSettings& cat = setup.cat;
    cat.model = keys::integerOr(ini, section, u"Model", cat.model, [](int model) { return model > 0; });
    cat.port = keys::textOr(ini, section, u"Port", cat.port);
    cat.speed = keys::integerOr(ini, section, u"Speed", cat.speed, [](int speed) { return speed >= 0; });
    cat.dataBits = keys::integerOr(ini, section, u"DataBits", cat.dataBits,
                                   [](int bits) { return bits == 0 || bits == 7 || bits == 8; });
    cat.stopBits = keys::integerOr(ini, section, u"StopBits", cat.stopBits,
                                   [](int bits) { return bits == 0 || bits == 1 || bits == 2; });
    cat.handshake = keys::wordOf(ini.readString(section, u"Handshake"), kCatHandshakes);
    cat.dtrState = keys::wordOf(ini.readString(section, u"DTR"), kCatLineStates);
    cat.rtsState = keys::wordOf(ini.readString(section, u"RTS"), kCatLineStates);
}

void CatKind::save(const OutputSetup& setup, int, const QString& section, QList<IniValue>& values)
{
    values.append({section, QStringLiteral("Model"), keys::number(setup.cat.model)});
    values.append({section, QStringLiteral("Port"), setup.cat.port});
    values.append({section, QStringLiteral("Speed"), keys::number(setup.cat.speed)});
    values.append({section, QStringLiteral("DataBits"), keys::number(setup.cat.dataBits)});
    values.append({section, QStringLiteral("StopBits"), keys::number(setup.cat.stopBits)});
    values.append({section, QStringLiteral("Handshake"), setup.cat.handshake});
    values.append({section, QStringLiteral("DTR"), setup.cat.dtrState});
    values.append({section, QStringLiteral("RTS"), setup.cat.rtsState});
}

OutputPage* CatKind::makePage(const OutputChoices& choices)
{
    return new CatPage(choices);
}

} // namespace zarvo
