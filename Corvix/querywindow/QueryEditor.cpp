/*
 * Runs the query editor sheet over one shared QueryViewModel: typed words, menu choices and row
 * editors change the model, and its didChange hook rebuilds the rows when the query text differs
 * from shownText_. A row editor changes its Command in place; commandDidChange then writes all the
 * commands out as text, parses that and accepts it only if the number of shown commands is
 * unchanged. rows_, shownCommands_ and the indexes in unapplied_ refer to the same numbering, so
 * rebuildRows replaces the first two together and unapplied_ is cleared before a new query is set.
 * The text leaves through the OK button's handler alone.
 */
#include "Corvix/querywindow/QueryEditor.h"

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/core/Logger.h"
#include "Corvix/queryediting/QueryEditor.h"
#include "Corvix/querywindow/CommandRows.h"
#include "Corvix/querywindow/SearchArgumentsMenu.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvix {

// ---- QueryTextFieldsAdapter

std::string QueryTextFieldsAdapter::stringValue() const {
    // The model is held weakly, so a menu that outlives the sheet's model reads an empty string
    // here.
    const auto model = model_.lock();
    return model ? model->query().baseString() : std::string();
}

// Replaces the whole query with the parse of the text, and does nothing once the model has gone.
void QueryTextFieldsAdapter::setStringValue(const std::string& text, bool performSearch) {
    (void)performSearch;  // the sheet never searches
    if (const auto model = model_.lock()) model->setQuery(QueryEditor::parse(text));
}

namespace {

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void addDivider(QVBoxLayout* layout, int above, int below) {
    layout->addSpacing(above);
    layout->addWidget(divider());
    layout->addSpacing(below);
}

// The round glyphs of the row buttons, drawn so that they take any colour.
enum class Glyph { minus, question };

// Draws on a 40 by 40 canvas, larger than the 22-pixel icon size of the buttons, so the glyph is
// scaled down. The circle spans 3 to 37; its 3.5-wide pen reaches 1.75 further out, to 1.25, and
// so is not cut off at the edge. The minus runs from 12 to 28, centred on 20.
QIcon glyphIcon(Glyph glyph, const QColor& color) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 3.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(3, 3, 34, 34));
    if (glyph == Glyph::minus) {
        painter.drawLine(QPointF(12, 20), QPointF(28, 20));
    } else {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(24);
        painter.setFont(font);
        painter.drawText(QRectF(3, 3, 34, 34), Qt::AlignCenter, "?");
    }
    return QIcon(pixmap);
}

// A borderless button whose glyph colour follows the pointer.
class GlyphButton final : public QToolButton {
public:
    // Starts with the normal colour; the enter and leave events render the glyph again in the
    // other one.
    GlyphButton(Glyph glyph, QColor hover, QColor normal, QWidget* parent = nullptr)
        : QToolButton(parent), glyph_(glyph), hover_(std::move(hover)), normal_(std::move(normal)) {
        setAutoRaise(true);
        setIconSize(QSize(22, 22));
        setIcon(glyphIcon(glyph_, normal_));
        setAttribute(Qt::WA_Hover);
    }
    bool isHovering() const { return hovering_; }

protected:
    void enterEvent(QEnterEvent* event) override {
        hovering_ = true;
        setIcon(glyphIcon(glyph_, hover_));
        QToolButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovering_ = false;
        setIcon(glyphIcon(glyph_, normal_));
        QToolButton::leaveEvent(event);
    }

private:
    Glyph glyph_;
    QColor hover_;
    QColor normal_;
    bool hovering_ = false;
};

// A command row: its buttons are drawn only while the pointer is over it, and
// keep their place otherwise.
class CommandRowFrame final : public QWidget {
public:
    // Uses an opacity effect instead of hide(), because a hidden widget gives up its space in the
    // layout and the editor beside it would change width as the pointer passes. The buttons widget
    // takes ownership of the effect, so effect_ is valid only as long as that widget.
    CommandRowFrame(QWidget* buttons, QWidget* parent = nullptr) : QWidget(parent), buttons_(buttons) {
        effect_ = new QGraphicsOpacityEffect(buttons_);
        effect_->setOpacity(0.0);
        buttons_->setGraphicsEffect(effect_);
        setAttribute(Qt::WA_Hover);
    }
    qreal buttonsOpacity() const { return effect_->opacity(); }

protected:
    void enterEvent(QEnterEvent* event) override {
        effect_->setOpacity(1.0);
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        effect_->setOpacity(0.0);
        QWidget::leaveEvent(event);
    }

private:
    QWidget* buttons_;
    QGraphicsOpacityEffect* effect_;
};

// Where the keyboard focus was inside a row, to put it back after the rows
// were made again from a new parse.
struct RowFocus {
    std::size_t row = 0;
    // Position in the row's findChildren() list, which finds the same widget again only while a
    // new row creates its children in the same order.
    int child = -1;
    // Caret position, or -1 when the focused widget is not a line edit.
    int cursor = -1;
};

}  // namespace

// ---- NameArgumentsView

NameArgumentsView::NameArgumentsView(std::shared_ptr<QueryViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("nameArgumentsView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    label_ = new QLabel;
    nameField_ = new QLineEdit;
    nameField_->setObjectName("nameWordsField");
    nameField_->setMinimumWidth(200);
    nameField_->setMaximumWidth(500);
    wildcardButton_ = new QToolButton;
    wildcardButton_->setObjectName("insertWildcardButton");
    wildcardButton_->setText(tr("Insert Wildcard"));
    wildcardButton_->setFixedWidth(160);
    wildcardButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(wildcardButton_);
    // Filled again at each opening, because which kinds are enabled depends on the words in the
    // field at that moment.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
        menu->clear();
        for (const auto kind : kAllMatchKinds) {
            auto* action = menu->addAction(QString::fromUtf8(matchKindTitle(kind).data(),
                                                             static_cast<qsizetype>(matchKindTitle(kind).size())));
            action->setEnabled(!matchKindDisabled(kind, nameField_->text().toStdString()));
            connect(action, &QAction::triggered, this, [this, kind] { choose(kind); });
        }
    });
    wildcardButton_->setMenu(menu);
    first->addWidget(label_);
    first->addWidget(nameField_);
    first->addWidget(wildcardButton_);
    first->addStretch();
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    second->addWidget(new QLabel(tr("Name does not contain:")));
    excludeField_ = new QLineEdit(QString::fromStdString(model_->excludeText()));
    excludeField_->setObjectName("excludeWordsField");
    excludeField_->setMinimumWidth(200);
    excludeField_->setMaximumWidth(500);
    // textEdited reports only the user's typing, not setText(), so filling a field from code does
    // not write back to the model.
    connect(excludeField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setExcludeText(text.toStdString()); });
    second->addWidget(excludeField_);
    second->addStretch();
    layout->addLayout(second);

    connect(nameField_, &QLineEdit::textEdited, this, &NameArgumentsView::nameTextChanged);
    reload();
}

// Refreshes the name words and their label; the excluded words are read from the model only in the
// constructor.
void NameArgumentsView::reload() {
    nameField_->setText(QString::fromStdString(QueryEditor::searchWordsText(model_->query())));
    updateLabel();
}

void NameArgumentsView::updateLabel() {
    label_->setText(QString::fromStdString(nameWordsLabel(model_->query(), nameField_->text().toStdString())));
}

// The model goes first because the label is worked out from its query as well as from the typed
// text.
void NameArgumentsView::nameTextChanged(const QString& text) {
    model_->changedSearchText(text.toStdString());
    updateLabel();
}

// Applies a match kind in two parts: the words in the field are rewritten, and the query is
// adapted by queryForMatchKind. For isExactly the words are rewritten as for contains, so only the
// query part learns of the exact choice.
void NameArgumentsView::choose(MatchKind kind) {
    matchKind_ = kind;
    const auto rewritten =
        modifyNameTokens(nameField_->text().toStdString(), kind == MatchKind::isExactly ? MatchKind::contains : kind);
    model_->setQuery(queryForMatchKind(model_->query(), kind));
    nameField_->setText(QString::fromStdString(rewritten));
    // setText() does not send textEdited, so the new words are passed on by hand. This comes after
    // setQuery, so that they are applied to the query already adapted to the kind.
    nameTextChanged(nameField_->text());
}

// ---- QueryEditorSheet

QueryEditorSheet::QueryEditorSheet(const std::string& queryText, std::function<void(const std::string&)> onAccept,
                                   QWidget* parent)
    : QDialog(parent),
      model_(std::make_shared<QueryViewModel>(QueryEditor::parse(queryText))),
      adapter_(std::make_shared<QueryTextFieldsAdapter>(model_)),
      onAccept_(std::move(onAccept)) {
    setObjectName("queryEditorSheet");
    setWindowTitle(tr("Edit Query"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(740, 540);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(25, 10, 10, 10);

    auto* header = new QHBoxLayout;
    header->addStretch();
    // The menu works through the adapter as if it were the query field, so a chosen criterion
    // changes the sheet's model and not the window.
    addCriteriaMenu_ = new SearchArgumentsMenu(
        std::make_shared<SearchArgumentsViewModel>(queryEditorMenuEnvironment(adapter_)), this);
    addCriteriaButton_ = new QToolButton;
    addCriteriaButton_->setObjectName("addCriteriaPopup");
    addCriteriaButton_->setText(tr("Add Criteria"));
    addCriteriaButton_->setPopupMode(QToolButton::InstantPopup);
    addCriteriaButton_->setMenu(addCriteriaMenu_);
    // Clicking the button leaves the keyboard focus where it was, so rebuildRows can still find it
    // in a row.
    addCriteriaButton_->setFocusPolicy(Qt::NoFocus);
    addCriteriaButton_->setFixedSize(150, 30);
    header->addWidget(addCriteriaButton_);
    header->addSpacing(8);
    layout->addLayout(header);
    addDivider(layout, 10, 8);

    layout->addSpacing(5);
    nameArguments_ = new NameArgumentsView(model_);
    layout->addWidget(nameArguments_);
    addDivider(layout, 10, 8);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("commandRows");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar a wide row would be cut off, so rebuildRows sets a minimum width
    // that fits the widest one.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_ = scroll;
    auto* rowsHost = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsHost);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    hint_ = new QLabel(tr(kHintText));
    hint_->setObjectName("queryEditorHint");
    hint_->setForegroundRole(QPalette::PlaceholderText);
    hint_->setContentsMargins(0, 4, 0, 0);
    // The hint stays at index 0 and the stretch stays last; rebuildRows inserts the rows between
    // them.
    rowsLayout_->addWidget(hint_);
    rowsLayout_->addStretch();
    scroll->setWidget(rowsHost);
    layout->addWidget(scroll, 1);

    addDivider(layout, 8, 4);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    buttons->addStretch();
    cancelButton_ = new QPushButton(tr("Cancel"));
    cancelButton_->setObjectName("cancelButton");
    // Push buttons in a dialog are auto-default; switching that off stops Cancel from taking the
    // Enter key when it has the focus.
    cancelButton_->setAutoDefault(false);
    cancelButton_->setMinimumWidth(80);
    okButton_ = new QPushButton(tr("OK"));
    okButton_->setObjectName("okButton");
    okButton_->setDefault(true);
    okButton_->setMinimumWidth(80);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    buttons->addSpacing(15);
    layout->addLayout(buttons);
    layout->addSpacing(4);

    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(okButton_, &QPushButton::clicked, this, [this] {
        // Also covers a clicked signal emitted from code while an edit is still unapplied.
        if (!okButton_->isEnabled()) return;
        // The excluded words are handed over before baseString() is read. The callback then runs
        // while the sheet is still open, since accept() comes last.
        model_->changedExcludeText(model_->excludeText());
        if (onAccept_) onAccept_(model_->query().baseString());
        accept();
    });

    // The comparison with shownText_ keeps the existing editors when the text stays the same, so
    // the widget being used is not replaced needlessly.
    model_->didChange = [this] {
        if (model_->query().baseString() != shownText_) rebuildRows();
    };
    // Must come last: it uses the name view, the hint, the scroll area and the OK button created
    // above.
    rebuildRows();
}

QueryEditorSheet::~QueryEditorSheet() {
    // model() hands out shared ownership, so the model may outlive the sheet, and the hook holds a
    // plain pointer to it.
    if (model_) model_->didChange = nullptr;
}

// Builds one row from editor, "Not applied" mark and buttons. The callbacks keep the index by
// value, so it is correct only until the next rebuild renumbers the rows.
QWidget* QueryEditorSheet::makeRow(std::size_t index, const std::shared_ptr<Command>& command) {
    auto* buttons = new QWidget;
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(8);
    // Alpha 153 of 255 is 60 percent, so the red becomes full only under the pointer.
    auto* remove = new GlyphButton(Glyph::minus, QColor(Qt::red), QColor(255, 0, 0, 153));
    remove->setObjectName("removeCommandButton");
    remove->setToolTip(tr("Remove"));
    connect(remove, &QToolButton::clicked, this, [this, index] { removeRow(index); });
    buttonsLayout->addWidget(remove);
    // Commands without a help topic get no help button, and a click does nothing while no showHelp
    // opener is set.
    if (const auto topic = command->helpFileName()) {
        auto* help = new GlyphButton(Glyph::question, palette().color(QPalette::WindowText),
                                     palette().color(QPalette::PlaceholderText));
        help->setObjectName("commandHelpButton");
        help->setToolTip(tr("Help"));
        connect(help, &QToolButton::clicked, this, [topic] {
            if (const auto& show = ShellWindowOpeners::shared().showHelp) show(rawValue(*topic));
        });
        buttonsLayout->addWidget(help);
    }

    auto* row = new CommandRowFrame(buttons);
    row->setObjectName("commandRow");
    row->setProperty("commandRow", static_cast<int>(index));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(20);
    // The queued call runs on a later turn of the event loop, when the sheet may already be
    // destroyed. As the timer's context it cancels the call, and the lambda checks it again.
    QPointer<QueryEditorSheet> self(this);
    auto* editor = CommandRowRegistry::program().makeRow(command, [self, index] {
        // The command stores its new value after telling of the change.
        QTimer::singleShot(0, self, [self, index] {
            if (self) self->commandDidChange(index);
        });
    });
    // A content search gets 160 pixels, other commands 35; editor and row share the fixed height.
    const bool isContent = dynamic_cast<const ContentSearchCommand*>(command.get()) != nullptr;
    const int height = isContent ? kContentRowHeight : kRowHeight;
    editor->setFixedHeight(height);
    rowLayout->addWidget(editor, 1);
    auto* notApplied = new QLabel(tr("Not applied"));
    notApplied->setObjectName("rowNotApplied");
    notApplied->setToolTip(tr("This setting would change what the query means; change it again or remove it."));
    QPalette warning = notApplied->palette();
    warning.setColor(QPalette::WindowText, QColor(200, 0, 0));
    notApplied->setPalette(warning);
    notApplied->setVisible(unapplied_.count(index) != 0);
    rowLayout->addWidget(notApplied);
    rowLayout->addWidget(buttons);
    row->setFixedHeight(height);
    return row;
}

// Replaces all rows with new ones for the model's current query and puts the keyboard focus back.
// The rebuilding_ flag makes a nested call, such as one set off by a focus change, return at once.
void QueryEditorSheet::rebuildRows() {
    if (rebuilding_) return;
    rebuilding_ = true;
    std::optional<RowFocus> focus;
    if (QWidget* focused = focusWidget()) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (!rows_[i]->isAncestorOf(focused)) continue;
            const auto children = rows_[i]->findChildren<QWidget*>();
            RowFocus at{i, static_cast<int>(children.indexOf(focused)), -1};
            if (auto* line = qobject_cast<QLineEdit*>(focused)) at.cursor = line->cursorPosition();
            focus = at;
        }
    }
    // Hidden at once but deleted later: the rebuild can start from a click on a button inside the
    // row, and that button must survive until its signal has returned.
    for (auto* row : rows_) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    // Commands and text are taken from the same query, so the didChange comparison tells whether
    // these rows are still current.
    shownCommands_ = model_->query().commandsFoundInQueryForDisplay();
    shownText_ = model_->query().baseString();
    for (std::size_t i = 0; i < shownCommands_.size(); ++i) {
        auto* row = makeRow(i, shownCommands_[i]);
        // The offset skips the hint: three rows take layout positions 1 to 3 and push the stretch
        // to 4.
        rowsLayout_->insertWidget(static_cast<int>(i) + 1, row);
        row->show();
        rows_.push_back(row);
    }
    hint_->setVisible(shownCommands_.empty());
    // The sheet grows to its widest row rather than hiding the row buttons.
    int widest = 0;
    for (auto* row : rows_) widest = std::max(widest, row->sizeHint().width());
    // Room for the vertical bar is added even when it is not showing, so that its appearance does
    // not cover the buttons. With rows up to 600 wide and a bar of 15, the minimum is 615.
    scroll_->setMinimumWidth(widest + scroll_->verticalScrollBar()->sizeHint().width());
    // Focus returns by position, not by command. After removing row 1 of three it lands in the
    // command that moved up; after removing row 2, the last, index 2 is out of range and nothing
    // is focused here.
    if (focus && focus->row < rows_.size()) {
        const auto children = rows_[focus->row]->findChildren<QWidget*>();
        if (focus->child >= 0 && focus->child < children.size()) {
            QWidget* target = children[focus->child];
            target->setFocus(Qt::OtherFocusReason);
            if (auto* line = qobject_cast<QLineEdit*>(target); line && focus->cursor >= 0) line->setCursorPosition(focus->cursor);
        }
    }
    // Only the label is refreshed; reloading the field here could change the words while the user
    // is typing them.
    nameArguments_->updateLabel();
    updateOK();
    rebuilding_ = false;
}

// Takes over an edit that a row's editor has already made in its command. The text is written from
// the whole list of commands and parsed again: if three commands were shown and the parse shows
// two, the query keeps its old text and the row is marked.
void QueryEditorSheet::commandDidChange(std::size_t row) {
    // The call is queued, so the rows may have become fewer since the edit.
    if (row >= shownCommands_.size()) {
        LogFunc("Empty command?");
        return;
    }
    const auto& command = shownCommands_[row];
    LogFunc("Command changed: " + command->debugDescription() + " " + command->commandToString() + " ");
    const auto& query = model_->query();
    auto rewritten = QueryEditor::parse(QueryEditor::serialize(query, query.commandsFoundInQuery, std::nullopt, nullptr));
    if (rewritten.commandsFoundInQueryForDisplay().size() != query.commandsFoundInQueryForDisplay().size()) {
        // The written text would read as other commands: keep the text and say so.
        unapplied_.insert(row);
        if (auto* mark = rows_[row]->findChild<QLabel*>("rowNotApplied")) mark->setVisible(true);
        updateOK();
        return;
    }
    // The text was written from all the commands, so its acceptance also covers edits refused
    // earlier in other rows. Clearing before setQuery lets the new rows appear without marks.
    unapplied_.clear();
    // With equal text the hook does not rebuild the rows, so the marks have to be hidden by hand.
    if (rewritten.baseString() == query.baseString()) {
        for (auto* rowWidget : rows_) {
            if (auto* mark = rowWidget->findChild<QLabel*>("rowNotApplied")) mark->setVisible(false);
        }
        updateOK();
        return;
    }
    model_->setQuery(std::move(rewritten));
}

void QueryEditorSheet::removeRow(std::size_t row) {
    if (row >= shownCommands_.size()) return;
    // On the model's own parse, so that only this row's command goes, not
    // every command of its kind.
    QueryEditor editor(model_->query());
    editor.remove(*shownCommands_[row]);
    // The rows are numbered in the new parse; the marks named the old rows.
    unapplied_.clear();
    model_->setQuery(editor.current());
    // Needed when the text comes out unchanged, since the rows are then not rebuilt and OK would
    // keep its old state.
    updateOK();
}

// One refused edit anywhere is enough to disable OK.
void QueryEditorSheet::updateOK() { okButton_->setEnabled(unapplied_.empty()); }

}  // namespace corvix
