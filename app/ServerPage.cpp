// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerPage.h"

#include "ServerSection.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zarvo {
namespace {

// Client commands and addresses are shown as text, never as markup.
QLabel* plainLabel(const QString& name, QWidget* parent)
{
    // The parent given here owns the label and deletes it.
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// original_ keeps the values as loaded, for changed() to compare with, while the fields hold the
// edits and unread_ loses a key when its field is edited. Nothing reaches the file before save().
// showStatus() and showSequenceTime() bring in what the page cannot know itself, and change labels
// only, not the values to be saved.
class RigctlServerPage final : public ServerPage {
public:
    explicit RigctlServerPage(const ServerSection& section)
        : original_(section.values), unread_(section.unread)
    {
        setWindowTitle(tr("Other programs"));
        auto* layout = new QVBoxLayout(this);
        auto* intro = new QLabel(tr("Programs such as WSJT-X, fldigi and Dire Wolf key the station through "
                                    "ZARVO with Hamlib's rig \"Hamlib NET rigctl\" (model 2) at the address "
                                    "below, PTT by CAT: the sequence, the inhibit and the log serve them too."),
                                 this);
        intro->setWordWrap(true);
        layout->addWidget(intro);

        auto* form = new QFormLayout;
        enabled_ = new QCheckBox(tr("&Let other programs key the station"), this);
        enabled_->setObjectName(QStringLiteral("serverEnabled"));
        form->addRow(enabled_);
        // Each field gets a hidden label in the row below it, stored under the field's key in the
        // file. The same key is used by the field's connection to edited().
        addUnread(form, QStringLiteral("Enabled"));
        listen_ = new QLineEdit(this);
        listen_->setObjectName(QStringLiteral("serverListen"));
        listen_->setPlaceholderText(QStringLiteral("127.0.0.1:4534"));
        listen_->setToolTip(tr("The address and port to listen on: 127.0.0.1 lets in programs on this "
                               "computer only; 0.0.0.0 listens on every interface"));
        form->addRow(tr("Li&sten on:"), listen_);
        addUnread(form, QStringLiteral("Listen"));
        allow_ = new QLineEdit(this);
        allow_->setObjectName(QStringLiteral("serverAllow"));
        allow_->setPlaceholderText(QStringLiteral("192.168.1.0/24, 10.0.0.7"));
        allow_->setToolTip(tr("With an address other than loopback: the addresses and networks let in "
                              "beside this computer; none when empty"));
        form->addRow(tr("Allo&w:"), allow_);
        addUnread(form, QStringLiteral("Allow"));
        budget_ = new QSpinBox(this);
        budget_->setObjectName(QStringLiteral("txDelayBudget"));
        budget_->setRange(0, int(ServerValues::kMaxTxDelayBudget.count()));
        budget_->setSuffix(tr(" ms"));
        budget_->setToolTip(tr("The longest the sequence may take before the transmitter keys without a "
                               "warning: a client's TxDelay counts from the transmitter's confirmed key"));
        form->addRow(tr("TX &delay budget:"), budget_);
        addUnread(form, QStringLiteral("TxDelayBudgetMs"));
        layout->addLayout(form);

        budgetWarning_ = plainLabel(QStringLiteral("txDelayWarning"), this);
        budgetWarning_->setStyleSheet(QStringLiteral("color: #b00000"));
        // Stays hidden until showSequenceTime() brings a time: sequenceTime_ starts at 0, which
        // exceeds no budget.
        budgetWarning_->hide();
        layout->addWidget(budgetWarning_);
        conflict_ = plainLabel(QStringLiteral("serverConflict"), this);
        conflict_->setStyleSheet(QStringLiteral("color: #b00000"));
        layout->addWidget(conflict_);

        auto* now = new QGroupBox(tr("Now"), this);
        auto* nowLayout = new QVBoxLayout(now);
        state_ = plainLabel(QStringLiteral("serverState"), now);
        clients_ = plainLabel(QStringLiteral("serverClients"), now);
        lastCommand_ = plainLabel(QStringLiteral("serverLastCommand"), now);
        refused_ = plainLabel(QStringLiteral("serverRefused"), now);
        lastEvent_ = plainLabel(QStringLiteral("serverEvent"), now);
        for (QLabel* label : {state_, clients_, lastCommand_, refused_, lastEvent_})
            nowLayout->addWidget(label);
        auto* note = new QLabel(tr("Changes take effect with OK: the front end then starts anew, and its "
                                   "clients connect again."),
                                now);
        note->setWordWrap(true);
        nowLayout->addWidget(note);
        layout->addWidget(now);
        layout->addStretch(1);

        // The fields are filled before their signals are connected, so this does not count as an
        // edit and no key leaves unread_.
        enabled_->setChecked(original_.enabled);
        // A line edit can show a text that was not understood, so the user can mend it in place.
        // The check box and the spin box cannot; they show the loaded value, and only the label
        // below tells what the file says.
        listen_->setText(unread_.value(QStringLiteral("Listen"), original_.listen));
        allow_->setText(unread_.value(QStringLiteral("Allow"), original_.allow));
        budget_->setValue(int(original_.txDelayBudget.count()));
        for (auto label = unreadLabels_.cbegin(); label != unreadLabels_.cend(); ++label) {
            const QString text = unread_.value(label.key());
            label.value()->setVisible(!text.isEmpty());
            label.value()->setText(tr("Not understood: %1 (kept as written until this field is changed)").arg(text));
        }
        connect(enabled_, &QCheckBox::toggled, this, [this] { edited(QStringLiteral("Enabled")); });
        // textEdited is emitted for the user's typing and not for setText(), so only the user can
        // take this key out of unread_. The check box and the spin box have no such distinction:
        // their signals follow changes made by code too.
        connect(listen_, &QLineEdit::textEdited, this, [this] { edited(QStringLiteral("Listen")); });
        connect(allow_, &QLineEdit::textEdited, this, [this] { edited(QStringLiteral("Allow")); });
        connect(budget_, &QSpinBox::valueChanged, this, [this] {
            edited(QStringLiteral("TxDelayBudgetMs"));
            showBudget();
        });
        showConflict();
        // An empty status shows the front end as off, with no clients and no last command, and
        // hides the lines for refused connections and the last event.
        showStatus({});
    }

    // Only the two texts can be wrong; the check box and the limited spin box always hold a usable
    // value. The address to listen on is checked first, and one reason is given at a time.
    QString conflict() const override
    {
        // A text the file holds and that was not understood raises no conflict while its field is
        // untouched, since it is to stay as written. With the first edit its key leaves unread_,
        // and what is typed is checked from then on.
        if (!unread_.contains(QStringLiteral("Listen")) && !parseListen(listen_->text()))
            return tr("\"%1\" is not an address and a port, such as 127.0.0.1:4534").arg(listen_->text().trimmed());
        if (!unread_.contains(QStringLiteral("Allow")) && !parseAllow(allow_->text()))
            return tr("\"%1\" holds an entry that is neither an address nor a network, such as 192.168.1.0/24")
                .arg(allow_->text().trimmed());
        return {};
    }

    bool changed() const override
    {
        const ServerValues shown = values();
        // unread_ can only lose keys, so a different size means that such a field was edited. The
        // values alone would miss an edit that ends at the loaded value, such as a budget turned
        // up and back down. A changed budget counts here only in that way; otherwise it is not
        // compared.
        return shown.enabled != original_.enabled || shown.listen.trimmed() != original_.listen.trimmed()
            || shown.allow.trimmed() != original_.allow.trimmed() || unread_.size() != unreadAtStart_;
    }

    // The keys still in unread_ are those whose fields were not edited; they go along so that
    // their values can be left as written.
    void save(IniFile& ini) const override { saveServerSection(ini, values(), unread_.keys()); }

    void showStatus(const FrontEndStatus& status) override
    {
        // The address listened on goes before a problem: with both set, only the address is shown.
        // With neither, the front end is off.
        if (!status.listening.isEmpty())
            state_->setText(tr("Listening on %1").arg(status.listening));
        else if (!status.problem.isEmpty())
            state_->setText(tr("Not listening: %1").arg(status.problem));
        else
            state_->setText(tr("Off"));
        clients_->setText(status.clients.isEmpty()
                              ? tr("Clients connected: none")
                              : tr("Clients connected: %1").arg(status.clients.join(QStringLiteral(", "))));
        lastCommand_->setText(status.lastCommand.isEmpty() ? tr("Last command: none")
                                                           : tr("Last command: %1").arg(status.lastCommand));
        // Refused connections and the last event have no wording for none; their labels are hidden
        // when there is nothing to show.
        refused_->setVisible(!status.refused.isEmpty());
        refused_->setText(tr("Connections refused from: %1").arg(status.refused.join(QStringLiteral(", "))));
        lastEvent_->setVisible(!status.lastEvent.isEmpty());
        lastEvent_->setText(status.lastEvent);
    }

    void showSequenceTime(std::chrono::milliseconds time) override
    {
        // The time is kept, so that a later change of the budget can be compared with it too.
        sequenceTime_ = time;
        showBudget();
    }

private:
    // The texts are trimmed here, so blanks around them are neither saved nor taken for a change.
    ServerValues values() const
    {
        ServerValues shown;
        shown.enabled = enabled_->isChecked();
        shown.listen = listen_->text().trimmed();
        shown.allow = allow_->text().trimmed();
        shown.txDelayBudget = std::chrono::milliseconds(budget_->value());
        return shown;
    }

    // Has to run before the constructor's loop over unreadLabels_, which sets the texts and shows
    // the labels whose keys have a value.
    void addUnread(QFormLayout* form, const QString& key)
    {
        QLabel* label = plainLabel(QString(), this);
        label->hide();
        unreadLabels_.insert(key, label);
        form->addRow(QString(), label);
    }

    // A field the user changed: its value is the field's from now on.
    void edited(const QString& key)
    {
        if (unread_.remove(key))
            unreadLabels_.value(key)->hide();
        // Runs for every edit, not just the first, as each may make or mend a conflict. It must
        // follow the removal above, because conflict() skips a field whose key is still in
        // unread_.
        showConflict();
    }

    void showConflict() { conflict_->setText(conflict()); }

    // Called both when the budget is edited and when a new sequence time arrives, as either can
    // turn the warning on or off.
    void showBudget()
    {
        const auto budget = std::chrono::milliseconds(budget_->value());
        // A time equal to the budget gives no warning: 300 ms against a budget of 300 passes, and
        // 350 does not.
        budgetWarning_->setVisible(sequenceTime_ > budget);
        budgetWarning_->setText(tr("The steps' delays and the lead (%1 ms) exceed the TX delay budget (%2 ms): "
                                   "a client's TxDelay counts from the transmitter's key, and a program that "
                                   "starts its audio at a fixed moment (WSJT-X: FT8 about 0.5 s after the "
                                   "period starts) loses the start of its transmission.")
                                    .arg(sequenceTime_.count())
                                    .arg(budget.count()));
    }

    const ServerValues original_;
    QMap<QString, QString> unread_;
    // Members are initialised in the order they are declared, so this must stay below unread_,
    // whose size it takes. The count is the one before any edit.
    const qsizetype unreadAtStart_ = unread_.size();
    QMap<QString, QLabel*> unreadLabels_;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* listen_ = nullptr;
    QLineEdit* allow_ = nullptr;
    QSpinBox* budget_ = nullptr;
    QLabel* budgetWarning_ = nullptr;
    QLabel* conflict_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* clients_ = nullptr;
    QLabel* lastCommand_ = nullptr;
    QLabel* refused_ = nullptr;
    QLabel* lastEvent_ = nullptr;
    std::chrono::milliseconds sequenceTime_{0};
};

} // namespace

// The page copies the values it needs and does not hold on to `ini`; save() is given the file
// again. It has no parent yet, so the caller has to give it one or delete it.
ServerPage* makeServerPage(const IniFile& ini)
{
    return new RigctlServerPage(loadServerSection(ini));
}

} // namespace zarvo
