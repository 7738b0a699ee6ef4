/*
 * Builds the row of editing controls that a query command shows, choosing the builder by the
 * command's runtime class. Builders wire each control to the command with a pair of lambdas, one
 * that reads a setting for display and one that writes it back, so the command itself holds the
 * state and the controls mirror it. Most builders run through an adapter that creates the row
 * widget, hands over the typed command and closes the layout, while the content search makes its
 * own widget. One shared registry is filled on first use and maps exact classes to these makers. A
 * command whose class has no entry gets a plain label with its text instead.
 */
#include "Corvix/querywindow/CommandRows.h"

#include "Corvix/Language/SentenceComponent.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/DateCalendar.h"
#include "Corvix/commands/DateCommand.h"
#include "Corvix/commands/ExactNameCommand.h"
#include "Corvix/commands/ExcludeFolderCommand.h"
#include "Corvix/commands/ExtensionCommand.h"
#include "Corvix/commands/FileOrFolderCommand.h"
#include "Corvix/commands/GlobalModifierCommands.h"
#include "Corvix/commands/ImageVisionCommand.h"
#include "Corvix/commands/InsideCommand.h"
#include "Corvix/commands/KnownDirectoriesCommand.h"
#include "Corvix/commands/LabelCommand.h"
#include "Corvix/commands/LengthCommands.h"
#include "Corvix/commands/LockedCommand.h"
#include "Corvix/commands/MailSearchCommand.h"
#include "Corvix/commands/MaxDepthCommand.h"
#include "Corvix/commands/RegexCommand.h"
#include "Corvix/commands/ScriptCommand.h"
#include "Corvix/commands/SizeCommand.h"
#include "Corvix/commands/UTICommand.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/querywindow/CommandRowControls.h"
#include "Corvix/querywindow/TextContentView.h"
#include "Corvix/scripts/Scripter.h"
#include "Corvix/search/SpotlightAuthorSearch.h"
#include "Corvix/search/SpotlightMetadataSearch.h"
#include "Corvix/search/SpotlightUserQueryCommand.h"
#include "Corvix/stores/LabelTagManager.h"

#include <QDateEdit>
#include <QDoubleValidator>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QSignalBlocker>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvix {
namespace {

using Strings = std::vector<std::string>;

// The order of these two matters: pickers built from them treat index 0 as include and index 1 as
// the negated setting.
constexpr std::string_view kIncludeChoice = "include in results";
constexpr std::string_view kExcludeChoice = "exclude from results";
const Strings& includeExclude() {
    static const Strings choices = {std::string(kIncludeChoice), std::string(kExcludeChoice)};
    return choices;
}

// A plain function pointer, so a builder's parameter type must match T exactly. A builder for a
// base class has to be registered with that base as T, as the metadata rows are.
template <class T>
using Maker = void (*)(CommandRowWidget& row, T& command);

// Turns a typed builder into the untyped maker the registry stores. The builders' lambdas capture
// the command by reference, so they depend on the command living as long as the row that was made
// from it.
template <class T>
CommandRowRegistry::RowMaker rowOf(Maker<T> build) {
    return [build](const std::shared_ptr<Command>& command, std::function<void()> didEdit, QWidget* parent) -> QWidget* {
        auto* row = new CommandRowWidget(command, std::move(didEdit), parent);
        build(*row, row->commandAs<T>());
        // The stretch comes after everything the builder added, so spare width collects at the
        // right end and the controls stay packed to the left.
        row->rowLayout()->addStretch(1);
        return row;
    };
}

// A button with a menu whose items set a text setting.
void addInsertMenu(CommandRowWidget& row, const Strings& items, int maximumWidth,
                   std::function<void(const std::string&)> choose) {
    auto* button = new QPushButton("Insert", &row);
    // Zero or less means no limit, so the button keeps its natural width.
    if (maximumWidth > 0) button->setMaximumWidth(maximumWidth);
    auto* menu = new QMenu(button);
    for (const auto& item : items) {
        // The item and the setter are captured by value because the list and the parameter are
        // gone by the time the user opens the menu. The row is the context object, so the
        // connection ends with it.
        menu->addAction(QString::fromStdString(item), &row, [&row, choose, item] {
            choose(item);
            row.edited();
        });
    }
    button->setMenu(menu);
    row.rowLayout()->addWidget(button);
}

// ---- Dates

QDate qDateOf(platform::Date date) {
    // Drops the time of day: the date editors work in whole days, so a span starting at 14:30
    // shows just its day.
    const CalendarDay day = DateCalendar::day(date);
    return QDate(day.year, day.month, day.day);
}

// 00:00 of the picked day: a picked day is the whole day, whatever time it is now.
std::optional<platform::Date> startOfPickedDay(const QDate& date) {
    // The result can be empty when the day has no start that the calendar can give; the callers
    // then leave the command as it was.
    return DateCalendar::startOfDay(CalendarDay{date.year(), date.month(), date.day()});
}

// Pairs a combo box title with the kind it stands for, so the box and the command are translated
// through one table.
struct DateWhenChoice {
    const char* title;
    WhenType when;
};
// The combo box is filled in this order and its index is used directly as an index into this
// table. A new kind added here therefore appears in the box at the right place; WhenType::ever has
// no entry on purpose of the -1 lookup below.
constexpr DateWhenChoice kWhenChoices[] = {
    {"now", WhenType::now},           {"recent", WhenType::recent},   {"today", WhenType::today},
    {"yesterday", WhenType::yesterday}, {"tomorrow", WhenType::tomorrow}, {"specific day", WhenType::specificDay},
    {"date range", WhenType::dateRange},
};

// The reverse of indexing the table: today, for instance, is the third entry and gives 2.
int choiceIndexOf(WhenType when) {
    for (std::size_t index = 0; index < std::size(kWhenChoices); ++index) {
        if (kWhenChoices[index].when == when) return static_cast<int>(index);
    }
    return -1;  // ever: no item chosen
}

// The kind of date decides which editors are visible, and that visibility is in turn read back
// when a range is written. The refresher copies the command into the controls, while the handlers
// at the end copy the controls into the command.
void buildDateRow(CommandRowWidget& row, DateCommand& command) {
    // The date picker and the span editor stand close together, as one control.
    row.rowLayout()->setSpacing(4);
    // The index is cast straight to the enum and back, so the order of these titles must follow
    // the numeric values of DateCommandWhat.
    auto* what = row.addPicker("Date", {"modified", "created", "accessed"}, 0,
                               [&command] { return static_cast<int>(command.what()); },
                               [&command](int index) { command.setWhat(static_cast<DateCommandWhat>(index)); });
    what->setObjectName("dateWhat");

    // A nested widget gives the date controls their own spacing, independent of the tighter
    // spacing set on the row. Its left margin restores the usual gap after the first picker.
    auto* editor = new QWidget(&row);
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(CommandRowWidget::kSpacing, 0, 0, 0);
    layout->setSpacing(CommandRowWidget::kSpacing);
    row.rowLayout()->addWidget(editor);

    // Wired by hand further down, because a choice here must also switch the visible editors
    // before the command is written.
    auto* when = new QComboBox(editor);
    when->setObjectName("dateWhen");
    when->setFixedWidth(125);
    for (const auto& choice : kWhenChoices) when->addItem(choice.title);
    // Today is the starting value, used when the user picks a kind for which the command has no
    // date yet.
    auto* specificDay = new QDateEdit(QDate::currentDate(), editor);
    specificDay->setObjectName("dateSpecificDay");
    auto* fromLabel = new QLabel("from", editor);
    auto* rangeStart = new QDateEdit(QDate::currentDate(), editor);
    rangeStart->setObjectName("dateRangeStart");
    auto* toLabel = new QLabel("to", editor);
    toLabel->setObjectName("dateRangeTo");
    // Starting one day after the range's start makes a newly picked range run from 00:00 today to
    // 00:00 tomorrow, rather than being empty.
    auto* rangeEnd = new QDateEdit(QDate::currentDate().addDays(1), editor);
    rangeEnd->setObjectName("dateRangeEnd");
    for (auto* picker : {specificDay, rangeStart, rangeEnd}) {
        picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        picker->setCalendarPopup(false);
    }
    rangeStart->setFixedWidth(150);
    rangeEnd->setFixedWidth(150);
    // The order here is the reading order from left to right, which lets the same label serve
    // before or after a date. The list type is spelled out because the widgets have different
    // classes.
    for (QWidget* widget : std::initializer_list<QWidget*>{when, specificDay, fromLabel, rangeStart, toLabel, rangeEnd}) {
        layout->addWidget(widget);
    }

    // A span open at one end ("after 2023", "before 2020") shows only its
    // bound: "from 1 Jan 2024 onwards", "before 1 Jan 2020", never the far
    // date that stands for no limit.
    auto showKind = [=, &command](int index) {
        // No chosen item, index -1, becomes ever, which hides all the date editors and labels.
        const WhenType kind = index >= 0 ? kWhenChoices[index].when : WhenType::ever;
        const auto& current = command.when();
        // The stored span counts only while the command is already a range. When the user has just
        // switched from "today" to "date range" there is none, so neither end is treated as open
        // and both editors appear.
        const auto range = current.when() == WhenType::dateRange ? current.dateRange() : std::nullopt;
        // Open ends are recognised by exact equality with the distant dates, the same values that
        // setRange writes for a hidden editor.
        const bool openBelow = range && range->lowerBound == platform::Date::distantPast();
        const bool openAbove = range && range->upperBound == platform::Date::distantFuture();
        const bool isRange = kind == WhenType::dateRange;
        specificDay->setVisible(kind == WhenType::specificDay);
        fromLabel->setVisible(isRange && !openBelow);
        rangeStart->setVisible(isRange && !openBelow);
        // One label does three jobs: it separates two dates, follows a lone start, or precedes a
        // lone end.
        toLabel->setText(openAbove ? "onwards" : openBelow ? "before" : "to");
        toLabel->setVisible(isRange);
        rangeEnd->setVisible(isRange && !openAbove);
    };
    // Showing the row only reads the command: its span stays what it was
    // ("last 3 hours" included) until the user picks another.
    row.addRefresher([=, &command] {
        // Setting a date emits dateChanged even when code does it, and that handler writes to the
        // command. Without the blockers, refreshing a span such as 09:20 to 12:20 would overwrite
        // it with bounds cut to 00:00. They stay in force until this lambda returns.
        const QSignalBlocker blockers[] = {QSignalBlocker(when), QSignalBlocker(specificDay), QSignalBlocker(rangeStart),
                                           QSignalBlocker(rangeEnd)};
        const DateCommandWhen& current = command.when();
        // A command set to ever gives -1, which leaves the box without a selection.
        when->setCurrentIndex(choiceIndexOf(current.when()));
        if (current.when() == WhenType::dateRange && current.dateRange()) {
            rangeStart->setDate(qDateOf(current.dateRange()->lowerBound));
            rangeEnd->setDate(qDateOf(current.dateRange()->upperBound));
        }
        if (current.when() == WhenType::specificDay && current.specificDay()) {
            specificDay->setDate(qDateOf(*current.specificDay()));
        }
        // Comes last because it works from the index that was just set in the box.
        showKind(when->currentIndex());
    });

    // Writes both bounds together from the editors, so a change to one date also stores the other
    // as it is shown.
    auto setRange = [=, &command] {
        // A hidden bound is an open end, and stays one.
        const auto start = rangeStart->isHidden() ? platform::Date::distantPast() : startOfPickedDay(rangeStart->date());
        const auto end = rangeEnd->isHidden() ? platform::Date::distantFuture() : startOfPickedDay(rangeEnd->date());
        // If either day cannot be converted, the command keeps its previous span.
        if (!start || !end) return;
        // An end before the start is raised to the start: 10 May to 3 May is stored as 10 May to
        // 10 May, so the span never runs backwards.
        command.setWhen(DateCommandWhen(DateRange{*start, std::max(*start, *end)}));
    };
    auto setDay = [=, &command] {
        if (const auto day = startOfPickedDay(specificDay->date())) command.setWhen(DateCommandWhen(*day));
    };
    // The activated signal comes from the user's choice and not from setCurrentIndex, so the index
    // here is always a real item and can be used on the table unchecked.
    QObject::connect(when, &QComboBox::activated, &row, [=, &row, &command](int index) {
        // Must run before setRange, which takes hidden editors for open ends. Going from "today"
        // to "date range" with the calls swapped would find both editors still hidden and store a
        // span without limits. Choosing "date range" again on a span open at one end keeps that
        // end hidden, and so open.
        showKind(index);
        const WhenType kind = kWhenChoices[index].when;
        if (kind == WhenType::dateRange) setRange();
        else if (kind == WhenType::specificDay) setDay();
        else command.setWhen(DateCommandWhen(kind));
        row.edited();
    });
    // The day is stored before edited() is called, so whatever reacts to the edit finds the new
    // value in the command.
    QObject::connect(specificDay, &QDateEdit::dateChanged, &row, [=, &row] {
        setDay();
        row.edited();
    });
    for (auto* picker : {rangeStart, rangeEnd}) {
        QObject::connect(picker, &QDateEdit::dateChanged, &row, [=, &row] {
            setRange();
            row.edited();
        });
    }
}

// ---- Attribute commands

void buildSizeRow(CommandRowWidget& row, SizeCommand& command) {
    // The index is cast to SizeCommandType, so these titles must keep the order of the enum's
    // values.
    row.addPicker("Size is", {"smaller than", "larger than", "approximately", "exactly"}, 0,
                  [&command] { return static_cast<int>(command.command()); },
                  [&command](int index) { command.setCommand(static_cast<SizeCommandType>(index)); });
    // Shown and parsed with the same default locale, so a decimal comma survives the round trip.
    // The 'g' format with 15 digits leaves out trailing zeros: 2.50 shows as 2.5.
    auto* value = row.addField("Value", 80, [&command] { return QLocale().toString(command.value(), 'g', 15).toStdString(); },
                               [&command](const std::string& text) {
                                   bool ok = false;
                                   const double number = QLocale().toDouble(QString::fromStdString(text), &ok);
                                   // Empty, unreadable, negative or infinite input is ignored and
                                   // the command keeps its last good value. Accepted numbers are
                                   // rounded to two decimals: 1.239 becomes 123.9, then 124, and
                                   // is stored as 1.24.
                                   if (ok && std::isfinite(number) && number >= 0) command.setValue(std::round(number * 100) / 100);
                               });
    // Restrains what can be typed to plain notation with two decimals, matching the rounding
    // above. The setter still checks for itself, since an unfinished entry such as an empty field
    // can hold no number.
    auto* validator = new QDoubleValidator(0, 1e18, 2, value);
    validator->setNotation(QDoubleValidator::StandardNotation);
    value->setValidator(validator);
    // Units beyond the last title are shown as the last one, index 5, without changing the
    // command. As with the size comparison, the titles follow the enum's order.
    row.addPicker("", {"bytes", "kilobytes", "megabytes", "gigabytes", "terabytes", "petabytes"}, 120,
                  [&command] { return std::min(static_cast<int>(command.units()), 5); },
                  [&command](int index) { command.setUnits(static_cast<SizeUnits>(index)); });
}

void buildLabelRow(CommandRowWidget& row, LabelCommand& command) {
    row.addLabel("Label is");
    row.addField("", 200, [&command] { return command.labelName(); },
                 [&command](const std::string& text) { command.setLabelName(text); });
    // Index 1, the exclude choice, corresponds to the negated setting, both when reading and when
    // writing.
    row.addPicker("", includeExclude(), 180, [&command] { return command.notTag() ? 1 : 0; },
                  [&command](int index) { command.setNotTag(index == 1); });
    // The colour labels, then the tags this computer knows; read afresh for each row.
    Strings allTags;
    // Names are collected while the row is being built, so tags added later show up when a new row
    // is made. The colour labels come first in the menu.
    for (const auto& label : FSUtilities::fileLabelColors()) allTags.emplace_back(label.name);
    for (auto& tag : LabelTagManager::shared().tagsForDisplay()) allTags.push_back(std::move(tag));
    // A name taken from the menu is stored in lower case, while text typed into the field is
    // stored as typed. QString does the conversion so that letters outside ASCII are lowered too.
    addInsertMenu(row, allTags, 0,
                  [&command](const std::string& name) { command.setLabelName(QString::fromStdString(name).toLower().toStdString()); });
}

void buildKindRow(CommandRowWidget& row, UTICommand& command) {
    row.addLabel("Kind is");
    row.addField("", 200, [&command] { return command.wantedUTI(); },
                 [&command](const std::string& text) { command.setWantedUTI(text); });
    // The menu offers the known words as a shortcut and the field still accepts other text; both
    // write the same setting.
    addInsertMenu(row, UTICommand::sortedKindWords(), 200, [&command](const std::string& word) { command.setWantedUTI(word); });
}

void buildExtensionRow(CommandRowWidget& row, ExtensionCommand& command) {
    row.addLabel("Extension");
    row.addField("", 200, [&command] { return command.wantedFileNameExtension(); },
                 [&command](const std::string& text) { command.setWantedFileNameExtension(text); });
    row.addPicker("", includeExclude(), 180, [&command] { return command.isNot() ? 1 : 0; },
                  [&command](int index) { command.setNot(index == 1); });
}

// The command has no setting to edit here, so the parameter is unnamed and the row is an
// explanation only.
void buildExactNameRow(CommandRowWidget& row, ExactNameCommand&) {
    // A negative spacing makes the box layout fall back to the spacing of the widget style.
    row.rowLayout()->setSpacing(-1);
    row.addLabel("The name in the query will be matched exactly with the results.");
}

// Serves both length commands; the traits supply the title and the largest number the stepper
// offers.
template <class Traits>
void buildLengthRow(CommandRowWidget& row, LengthCommand<Traits>& command) {
    const int bound = static_cast<int>(Traits::kEditorMaximum);
    row.addPicker(std::string(Traits::kPickerTitle), {"maximum", "minimum"}, 0,
                  [&command] { return command.choice() == LengthCommand<Traits>::Choice::max ? 0 : 1; },
                  [&command](int index) {
                      command.setChoice(index == 0 ? LengthCommand<Traits>::Choice::max : LengthCommand<Traits>::Choice::min);
                  });
    row.addLabel("of");
    // The count is clamped while still 64 bits wide and narrowed afterwards. Narrowing first could
    // turn 4294967297 into 1, whereas this way it shows as the upper bound. The command's own
    // count is untouched by being shown.
    row.addStepper(0, bound, 60, [&command, bound] { return static_cast<int>(std::clamp<std::int64_t>(command.count(), 0, bound)); },
                   [&command](int value) { command.setCount(value); });
    row.addLabel("characters");
}

void buildFileOrFolderRow(CommandRowWidget& row, FileOrFolderCommand& command) {
    // Whatever is not the file type is shown as a folder.
    row.addPicker("", {"is file", "is folder"}, 0, [&command] { return command.type() == FileOrFolderType::file ? 0 : 1; },
                  [&command](int index) { command.setType(index == 0 ? FileOrFolderType::file : FileOrFolderType::folder); });
}

void buildLockedRow(CommandRowWidget& row, LockedCommand& command) {
    row.addPicker("", {"is locked", "is not locked"}, 0, [&command] { return command.inverted() ? 1 : 0; },
                  [&command](int index) { command.setInverted(index == 1); });
}

// ---- Scope and modifier commands

void buildInsideRow(CommandRowWidget& row, InsideCommand& command) {
    row.addLabel(std::string(InsideCommand::kRowLabel));
    row.addField("", 0, [&command] { return command.insidePath(); },
                 [&command](const std::string& text) { command.setInsidePath(text); })
        ->setMinimumWidth(220);
}

void buildExcludeFolderRow(CommandRowWidget& row, ExcludeFolderCommand& command) {
    row.addLabel(std::string(ExcludeFolderCommand::kRowLabel));
    row.addField(std::string(ExcludeFolderCommand::kRowPlaceholder), 0, [&command] { return command.insidePath(); },
                 [&command](const std::string& text) { command.setInsidePath(text); })
        ->setMinimumWidth(240);
}

void buildMaxDepthRow(CommandRowWidget& row, MaxDepth& command) {
    row.addLabel(std::string(MaxDepth::kRowLabel));
    // Depths outside 0 to 256 are shown at the nearest limit, again clamped before the narrowing
    // to int.
    row.addStepper(0, 256, 60, [&command] { return static_cast<int>(std::clamp<std::int64_t>(command.maxDepth(), 0, 256)); },
                   [&command](int value) { command.setMaxDepth(value); });
}

void buildKnownDirectoriesRow(CommandRowWidget& row, KnownDirectoriesCommand& command) {
    row.addLabel(std::string(KnownDirectoriesCommand::kRowLabel));
    row.addField(std::string(KnownDirectoriesCommand::kRowPlaceholder), 0,
                 [&command] { return command.directory().value_or(""); },
                 [&command](const std::string& text) {
                     // An empty field means no directory at all, so it is stored as nullopt rather
                     // than as an empty path. The reader does the reverse and shows nullopt as
                     // empty text.
                     command.setDirectory(text.empty() ? std::nullopt : std::optional<std::string>(text));
                 })
        ->setMinimumWidth(260);
    row.addPicker("", {std::string(KnownDirectoriesCommand::kDeepChoice), std::string(KnownDirectoriesCommand::kShallowChoice)},
                  140, [&command] { return command.shallow() ? 1 : 0; },
                  [&command](int index) { command.setShallow(index == 1); });
}

template <class Modifier>
void buildModifierRow(CommandRowWidget& row, Modifier&) {
    // The text comes from the class and not from the object, as a modifier has nothing to adjust;
    // its presence in the query is the setting.
    row.addLabel(std::string(Modifier::rowText()));
}

void buildRegexRow(CommandRowWidget& row, RegexCommand& command) {
    row.addLabel(std::string(RegexCommand::kRowLabel));
    // The pattern is passed on exactly as typed; this row does not check whether it is a valid
    // expression.
    row.addField(std::string(RegexCommand::kRowPlaceholder), 0, [&command] { return command.regex(); },
                 [&command](const std::string& text) { command.setRegex(text); })
        ->setMinimumWidth(200);
    row.addPicker("", includeExclude(), 180, [&command] { return command.notMatching() ? 1 : 0; },
                  [&command](int index) { command.setNotMatching(index == 1); });
}

// ---- Metadata

// The three metadata commands that carry a text: a label, then the text.
template <class Text>
void buildMetadataTextRow(CommandRowWidget& row, SpotlightTextCommand& command) {
    row.addLabel(std::string(Text::kLabel));
    auto* field = row.addField(std::string(Text::kPlaceholder), Text::kWidth, [&command] { return command.content(); },
                               [&command](const std::string& text) { command.setContent(text); });
    // Zero stands for no minimum of its own, so the field keeps the one it was created with.
    if (Text::kMinimumWidth > 0) field->setMinimumWidth(Text::kMinimumWidth);
}
// This and the next two types are never instantiated; they carry the wording and widths as
// template arguments, so one builder can serve three commands.
struct MetadataRowText {
    static constexpr std::string_view kLabel = "Metadata contains";
    static constexpr std::string_view kPlaceholder = "";
    static constexpr int kWidth = 0, kMinimumWidth = 300;
};
struct MetadataQueryRowText {
    static constexpr std::string_view kLabel = "Metadata query";
    static constexpr std::string_view kPlaceholder = "";
    static constexpr int kWidth = 0, kMinimumWidth = 0;
};
struct AuthorRowText {
    static constexpr std::string_view kLabel = "Author is";
    static constexpr std::string_view kPlaceholder = "Author name(s)";
    static constexpr int kWidth = 200, kMinimumWidth = 0;
};

// ---- Mail, scripts, pictures

void buildMailRow(CommandRowWidget& row, MailSearchCommand& command) {
    row.addLabel(std::string(MailSearchCommand::kRowLabel));
    row.addField("", 200, [&command] { return command.content(); },
                 [&command](const std::string& text) { command.setContent(text); });
    row.addLabel(std::string(MailSearchCommand::kRowToLabel));
    // The recipient and sender fields each write their own setting, apart from the searched text.
    row.addField("anyone", 140, [&command] { return command.to(); },
                 [&command](const std::string& text) { command.setTo(text); });
    row.addLabel(std::string(MailSearchCommand::kRowFromLabel));
    row.addField("anyone", 140, [&command] { return command.from(); },
                 [&command](const std::string& text) { command.setFrom(text); });
}

// The button shows the current target and its menu picks another. Choosing a target replaces the
// command's type but leaves its arguments alone.
void buildScriptRow(CommandRowWidget& row, ScriptCommand& command) {
    row.addLabel(std::string(ScriptCommand::kRowLabel));
    auto* target = new QPushButton(&row);
    target->setObjectName("scriptTarget");
    auto* menu = new QMenu(target);
    target->setMenu(menu);
    row.rowLayout()->addWidget(target);
    // Both lists are read afresh each time the menu opens.
    QObject::connect(menu, &QMenu::aboutToShow, &row, [menu, &row, &command] {
        // Clearing deletes the actions that the menu owns along with their connections, so entries
        // do not pile up from one opening to the next.
        menu->clear();
        const auto shortcuts = ShortcutsEventsHelper::shared().shortcutNames();
        // A section title is added only when it has entries beneath it.
        if (!shortcuts.empty()) {
            menu->addSection(QString::fromStdString(std::string(ScriptCommand::kShortcutsSection)));
            for (const auto& name : shortcuts) {
                // The name is copied into the action because the list it comes from ends with this
                // handler, well before the user clicks.
                menu->addAction(QString::fromStdString(name), &row, [&row, &command, name] {
                    command.setType(TargetType::shortcut(name));
                    row.edited();
                });
            }
        }
        auto scripts = Scripter::shared().scripts();
        if (!scripts.empty()) {
            // Sorts a local copy, so the order kept by the Scripter is not affected. Names that
            // differ only in case, such as "Backup" and "backup", compare as equal and keep their
            // relative order.
            std::stable_sort(scripts.begin(), scripts.end(), [](const auto& left, const auto& right) {
                return QString::fromStdString(scriptCommandName(left))
                           .compare(QString::fromStdString(scriptCommandName(right)), Qt::CaseInsensitive) < 0;
            });
            menu->addSection(QString::fromStdString(std::string(ScriptCommand::kScriptsSection)));
            for (const auto& script : scripts) {
                menu->addAction(QString::fromStdString(scriptCommandName(script)), &row, [&row, &command, script] {
                    command.setType(TargetType::scriptFile(script));
                    row.edited();
                });
            }
        }
    });
    auto* arguments = row.addField(std::string(ScriptCommand::kArgumentsTitle), 200,
                                   [&command] {
                                       // The command holds tokens and not the typed line, so the
                                       // text is put together again with one blank between tokens.
                                       std::string text;
                                       for (const auto& token : command.varArg()) {
                                           if (!text.empty()) text += " ";
                                           // Quotes are put back around tokens that had them, so a
                                           // token containing blanks stays recognisable: the token
                                           // a and the quoted token b c show as a "b c".
                                           text += token.wasInQuotes ? "\"" + token.textOriginalCase + "\"" : token.textOriginalCase;
                                       }
                                       return text;
                                   },
                                   [&command](const std::string& text) {
                                       // Splits the line into the tokens that the reader above
                                       // joins again, so the two must agree on how quotes are
                                       // treated.
                                       command.setVarArg(SentenceComponent::parseWords(text, std::nullopt, false));
                                   });
    row.addRefresher([target, arguments, &command] {
        target->setText(QString::fromStdString(command.type().title()));
        // Arguments cannot be edited while the target is a shortcut. The field is merely disabled:
        // the stored arguments remain and are editable again once a script is chosen.
        arguments->setEnabled(command.type().kind != TargetType::Kind::shortcut);
    });
}

void buildImageRow(CommandRowWidget& row, ImageVisionCommand& command) {
    row.addPicker(std::string(ImageVisionCommand::kRowPickerTitle),
                  {std::string(ImageVisionCommand::kIncludesChoice), std::string(ImageVisionCommand::kIsChoice)}, 0,
                  [&command] { return command.allItems() ? 1 : 0; },
                  [&command](int index) { command.setAllItems(index == 1); });
    row.addField(std::string(ImageVisionCommand::kTermsTitle), 200, [&command] { return command.searchString(); },
                 [&command](const std::string& text) { command.setSearchString(text); });
    // Uses the command's own wording instead of the shared include and exclude texts, but index 1
    // negates here as well.
    row.addPicker("", {std::string(ImageVisionCommand::kIncludeChoice), std::string(ImageVisionCommand::kExcludeChoice)}, 0,
                  [&command] { return command.notTag() ? 1 : 0; },
                  [&command](int index) { command.setNotTag(index == 1); });
}

// Already has the signature of a maker, so it is registered without the adapter. The unchecked
// cast relies on being registered under ContentSearchCommand alone.
QWidget* makeContentRow(const std::shared_ptr<Command>& command, std::function<void()> didEdit, QWidget* parent) {
    return new TextContentView(std::static_pointer_cast<ContentSearchCommand>(command), std::move(didEdit), 20.0, parent);
}

// The key and the adapter's type are given separately, and the compiler does not check that they
// belong together. Each pair must name the same class, or a base of it, because the adapter asks
// the row for the command as that type.
CommandRowRegistry makeProgramRegistry() {
    CommandRowRegistry registry;
    registry.add(typeid(DateCommand), rowOf<DateCommand>(buildDateRow));
    registry.add(typeid(SizeCommand), rowOf<SizeCommand>(buildSizeRow));
    registry.add(typeid(LabelCommand), rowOf<LabelCommand>(buildLabelRow));
    registry.add(typeid(UTICommand), rowOf<UTICommand>(buildKindRow));
    registry.add(typeid(ExtensionCommand), rowOf<ExtensionCommand>(buildExtensionRow));
    registry.add(typeid(ExactNameCommand), rowOf<ExactNameCommand>(buildExactNameRow));
    // This compiles only because NameLengthCommand is the very type
    // LengthCommand<NameLengthTraits>; function pointers taking a base class would not convert.
    // The same holds for the path length.
    registry.add(typeid(NameLengthCommand), rowOf<NameLengthCommand>(buildLengthRow<NameLengthTraits>));
    registry.add(typeid(PathLengthCommand), rowOf<PathLengthCommand>(buildLengthRow<PathLengthTraits>));
    registry.add(typeid(FileOrFolderCommand), rowOf<FileOrFolderCommand>(buildFileOrFolderRow));
    registry.add(typeid(LockedCommand), rowOf<LockedCommand>(buildLockedRow));
    registry.add(typeid(InsideCommand), rowOf<InsideCommand>(buildInsideRow));
    registry.add(typeid(ExcludeFolderCommand), rowOf<ExcludeFolderCommand>(buildExcludeFolderRow));
    registry.add(typeid(MaxDepth), rowOf<MaxDepth>(buildMaxDepthRow));
    registry.add(typeid(KnownDirectoriesCommand), rowOf<KnownDirectoriesCommand>(buildKnownDirectoriesRow));
    registry.add(typeid(WholeWords), rowOf<WholeWords>(buildModifierRow<WholeWords>));
    registry.add(typeid(ShowInvisibleItems), rowOf<ShowInvisibleItems>(buildModifierRow<ShowInvisibleItems>));
    registry.add(typeid(CaseSensitive), rowOf<CaseSensitive>(buildModifierRow<CaseSensitive>));
    registry.add(typeid(RegexCommand), rowOf<RegexCommand>(buildRegexRow));
    registry.add(typeid(MailSearchCommand), rowOf<MailSearchCommand>(buildMailRow));
    registry.add(typeid(ScriptCommand), rowOf<ScriptCommand>(buildScriptRow));
    registry.add(typeid(ImageVisionCommand), rowOf<ImageVisionCommand>(buildImageRow));
    registry.add(typeid(ContentSearchCommand), makeContentRow);
    // The three metadata commands are keyed by their own classes but edited through their shared
    // type, and differ only in the text class given to the builder.
    registry.add(typeid(SpotlightMetadataSearch), rowOf<SpotlightTextCommand>(buildMetadataTextRow<MetadataRowText>));
    registry.add(typeid(SpotlightUserQueryCommand),
                 rowOf<SpotlightTextCommand>(buildMetadataTextRow<MetadataQueryRowText>));
    registry.add(typeid(SpotlightAuthorSearch), rowOf<SpotlightTextCommand>(buildMetadataTextRow<AuthorRowText>));
    return registry;
}

}  // namespace

const CommandRowRegistry& CommandRowRegistry::program() {
    // Built on the first call and kept for the rest of the run. It is handed out as const, so
    // callers cannot add rows to the shared registry.
    static const CommandRowRegistry registry = makeProgramRegistry();
    return registry;
}

// Assignment is what lets a later registration replace an earlier one; an insert would keep the
// first.
void CommandRowRegistry::add(std::type_index type, RowMaker maker) { makers_[type] = std::move(maker); }

// typeid looks at the object's actual class, and the match is exact: a class derived from a
// registered one is not found through its base.
bool CommandRowRegistry::hasRowFor(const Command& command) const { return makers_.contains(typeid(command)); }

QWidget* CommandRowRegistry::makeRow(const std::shared_ptr<Command>& command, std::function<void()> didEdit,
                                     QWidget* parent) const {
    const auto maker = makers_.find(typeid(*command));
    // The default row offers nothing to edit, so didEdit is dropped here.
    if (maker == makers_.end()) return makeDefaultRow(*command, parent);
    QWidget* row = maker->second(command, std::move(didEdit), parent);
    // Named after the maker has run, so this replaces any name the maker gave the row. The text of
    // name() depends on the compiler and should be compared with another typeid name, not with a
    // literal.
    row->setObjectName(QString::fromLatin1(typeid(*command).name()));
    return row;
}

// The text is read once, while the label is created, and no refresher is attached to it.
QWidget* CommandRowRegistry::makeDefaultRow(const Command& command, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignLeft);
    layout->addWidget(new QLabel(QString::fromStdString(command.commandToString()), row));
    return row;
}

}  // namespace corvix
