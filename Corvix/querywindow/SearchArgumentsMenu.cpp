/*
 * Turns the criteria of a SearchArgumentsViewModel into a menu and connects a query field to such
 * a model. The menu is rebuilt on each opening, so its check marks follow the query and settings
 * as they are then. Choosing an item only calls the model, which reaches the outside through the
 * functions of its Environment. queryEditorMenuEnvironment() supplies these for a query field: it
 * reads the text from the field and writes it back through putQueryText().
 */
#include "Corvix/querywindow/SearchArgumentsMenu.h"

#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/QueryTextFields.h"
#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/stores/LabelTagManager.h"
#include "platform/ui/MenuText.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>

namespace corvix {

// The first rebuild() fills the menu before it is ever opened, so the title item is there for a
// button to read. Later ones run from aboutToShow, just before the menu appears.
SearchArgumentsMenu::SearchArgumentsMenu(std::shared_ptr<SearchArgumentsViewModel> model, QWidget* parent)
    : QMenu(parent), model_(std::move(model)) {
    setObjectName("addCriteriaMenu");
    connect(this, &QMenu::aboutToShow, this, &SearchArgumentsMenu::rebuild);
    rebuild();
}

// Draws a filled 12 by 12 dot on a transparent ground. The value is read as 0xRRGGBB, so 0xFF0000
// is red; fromRgb() ignores any alpha bits and the dot comes out opaque.
QIcon SearchArgumentsMenu::tagColorIcon(std::uint32_t rgb) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(rgb));
    painter.drawEllipse(QRectF(0, 0, 12, 12));
    return QIcon(pixmap);
}

// The title is kept in a member because rebuild() clears the menu, title item included.
void SearchArgumentsMenu::setTitleItem(const QString& title) {
    titleItem_ = title;
    rebuild();
}

void SearchArgumentsMenu::rebuild() {
    clear();
    if (!titleItem_.isEmpty()) {
        // Read by the button as its title, never offered.
        auto* title = addAction(titleItem_);
        title->setObjectName("titleItem");
        title->setVisible(false);
    }
    addItems(this, model_->criteria());
}

// Adds one entry per row and calls itself for submenus, so criteria may nest to any depth. The
// handlers hold the model weakly: an entry that outlives it does nothing, and the menu's
// connections do not keep it alive.
void SearchArgumentsMenu::addItems(QMenu* menu, const std::vector<SearchCriterion>& rows) {
    const std::weak_ptr<SearchArgumentsViewModel> weak = model_;
    for (const auto& row : rows) {
        const QString title = QString::fromStdString(row.title);
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, CriterionKind::Command>) {
                    auto* action = menu->addAction(title);
                    action->setCheckable(true);
                    // The mark comes from the query itself: the entry is checked if the model
                    // finds this example active there.
                    action->setChecked(model_->isActive(kind.example));
                    connect(action, &QAction::triggered, menu, [weak, example = kind.example] {
                        if (auto model = weak.lock()) model->toggle(example);
                    });
                } else if constexpr (std::is_same_v<Kind, CriterionKind::Option>) {
                    auto* action = menu->addAction(title);
                    action->setCheckable(true);
                    action->setChecked(model_->isOn(kind.option));
                    // An option is set to the state the click produced, while a command above
                    // ignores that state and lets the model toggle its text.
                    connect(action, &QAction::triggered, menu, [weak, option = kind.option](bool on) {
                        if (auto model = weak.lock()) model->set(option, on);
                    });
                } else if constexpr (std::is_same_v<Kind, CriterionKind::Config>) {
                    auto* action = menu->addAction(title);
                    if (kind.action == ConfigAction::imageRecognition) action->setObjectName("imageCategoriesAction");
                    connect(action, &QAction::triggered, menu, [weak, configAction = kind.action] {
                        if (auto model = weak.lock()) model->open(configAction);
                    });
                } else if constexpr (std::is_same_v<Kind, CriterionKind::Submenu>) {
                    addItems(menu->addMenu(title), kind.items);
                } else if constexpr (std::is_same_v<Kind, CriterionKind::Tags>) {
                    addTagItems(menu->addMenu(title));
                } else {
                    // Whatever kind is not named above becomes a separator, so a new kind needs
                    // its own branch or it will show up as a line.
                    menu->addSeparator();
                }
            },
            row.kind.value);
    }
}

// Two forms of the name are in use: the title is prepared for display in a menu, while the handler
// and the check mark use the name as the model gave it. Using the title for the query would search
// for the display form.
void SearchArgumentsMenu::addTagItems(QMenu* menu) {
    const std::weak_ptr<SearchArgumentsViewModel> weak = model_;
    auto addTag = [&](const std::string& name, std::optional<std::uint32_t> color) {
        // Shown as plain text: a tag name is no menu markup.
        const QString title = platform::menuText(QString::fromStdString(name));
        auto* action = color ? menu->addAction(tagColorIcon(*color), title) : menu->addAction(title);
        // A tag the query holds is checked; choosing it takes it out.
        action->setCheckable(true);
        action->setChecked(model_->isActive(SearchArgumentsCatalog::tagExample(name)));
        connect(action, &QAction::triggered, menu, [weak, name] {
            if (auto model = weak.lock()) model->addTag(name);
        });
    };
    for (const auto& tag : model_->tags()) addTag(tag.name, tag.color);
    menu->addSeparator();
    // Added after the model's own tags and without a color, so it has no dot. Choosing it goes
    // through addTag() like the others, with "Other" as the name.
    addTag("Other", std::nullopt);
}

// The text goes in before the selection, because the selection refers to the resolved text, which
// may differ from the query passed in. Without a selection the field's own handling of the new
// text stands.
void putQueryText(QueryTextFieldsInterface& field, const std::string& query, const std::string& autoSelect) {
    const auto shown = resolveAutoSelect(query, autoSelect);
    field.setStringValue(shown.text, false);
    if (shown.selection) field.setSelection(shown.selection->first, shown.selection->second);
}

// The functions hold the field weakly, so the environment may outlive it: reading then gives an
// empty query and writing does nothing.
SearchArgumentsViewModel::Environment queryEditorMenuEnvironment(std::weak_ptr<QueryTextFieldsInterface> fields) {
    SearchArgumentsViewModel::Environment env;
    env.context = SearchArgumentsContext::queryEditor;
    env.isAppStore = kIsAppStore;
    env.imageRecognitionAvailable = imageRecognitionAvailable();
    env.currentQuery = [fields] {
        const auto field = fields.lock();
        return field ? field->stringValue() : std::string();
    };
    env.setQuery = [fields](const std::string& query, const std::string& autoSelect) {
        if (const auto field = fields.lock()) putQueryText(*field, query, autoSelect);
    };
    // Invisible items are a setting of the user, not of one window; the
    // sound-alike switch belongs to the window, which the sheet never sees.
    env.isShowInvisibleItemsOn = [] { return Preferences::defaults().boolForKey(QueryWindowContentController::kSearchInsideSystemAndAppsKey); };
    env.setShowInvisibleItems = [](bool on) { Preferences::defaults().set(QueryWindowContentController::kSearchInsideSystemAndAppsKey, on); };
    // Tags are fetched on each call, so a rebuilt menu shows the tags as they are at that time.
    env.tags = [] { return searchArgumentTags(LabelTagManager::shared().tagsForDisplay()); };
    // The openers are looked up when the entry is chosen, so one set after this environment was
    // made still works. An action whose opener is unset does nothing.
    env.openConfig = [](ConfigAction action) {
        const auto& openers = ShellWindowOpeners::shared();
        if (action == ConfigAction::imageRecognition && openers.showImageCategories) openers.showImageCategories();
        if (action == ConfigAction::commandReference && openers.showHelp) openers.showHelp(std::nullopt);
    };
    return env;
}

}  // namespace corvix
