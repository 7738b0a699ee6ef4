// The registered command factories, in the fixed order of their places
// (TemplateVocabulary.h): when two factories could build a command name the
// earlier one does. A place stays empty until its commands are built; to add a
// factory, make it at its place.

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/TemplateVocabulary.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/DateCommandCreator.h"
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
#include "Corvix/search/ShowAppsCommand.h"
#include "Corvix/search/SpotlightAuthorSearch.h"
#include "Corvix/search/SpotlightMetadataSearch.h"
#include "Corvix/search/SpotlightUserQueryCommand.h"

#include <array>

namespace corvix {

namespace {

using FactoryMaker = std::shared_ptr<const CommandFactory> (*)();

// Each instance has the one signature of FactoryMaker, so factories of unrelated types can stand
// side by side in a constexpr table. Naming an instance there builds nothing; the factory comes
// into being when the pointer is called.
template <class Factory>
std::shared_ptr<const CommandFactory> make() {
    return std::make_shared<const Factory>();
}

// The index in this array is the factory's place, so the order must match the places in
// TemplateVocabulary.h. A row taken out of the middle would move each later factory one place
// down; a place with no factory needs an explicit nullptr instead. Rows missing at the end become
// null by themselves, while more rows than kFactoryPlaceCount do not compile.
constexpr std::array<FactoryMaker, kFactoryPlaceCount> kFactoryMakers = {
    make<CaseSensitiveFactory>,  //  0
    make<ContentSearchFactory>,  //  1
    make<DateCommandCreator>,  //  2
    make<ExcludeFolderFactory>,  //  3
    make<ExtensionCommandFactory>,  //  4
    make<ExactNameCommandFactory>,  //  5
    make<FileOrFolderCommandFactry>,  //  6
    make<ImageVisionFactory>,  //  7
    make<InsideCommandFactory>,  //  8
    make<KnownDirectoriesFactory>,  //  9
    make<LabelCommandFactory>,  // 10
    make<LockedCommandFactory>,  // 11
    make<NameLengthCommandFactory>,  // 12
    make<MailSearchCommandFactory>,  // 13
    make<PathLengthCommandFactory>,  // 14
    make<MaxDepthFactory>,  // 15
    make<RegexCommandFactory>,  // 16
    make<ScriptCommandFactory>,  // 17
    make<SizeCommandFactory>,  // 18
    make<ShowAppsCommandFactory>,  // 19
    make<ShowAllFilesFactory>,  // 20
    make<ShowInvisibleItemsFactory>,  // 21
    make<SpotlightMetadataSearchCommandFactory>,  // 22
    make<SpotlightAuthorSearchFactory>,  // 23
    make<SpotlightUserQueryCommandFactory>,  // 24
    make<UTICommandFactory>,  // 25
    make<WholeWordsFactory>,  // 26
};

}  // namespace

// The list is made on the first call; concurrent first callers wait for it, and later calls return
// the same object, so callers share one instance of each factory.
const FactoryList& LanguageParse::factories() {
    static const FactoryList list = [] {
        FactoryList made;
        // A null maker still adds an entry, a null one, so that position and place stay equal:
        // were place 5 empty, FileOrFolderCommandFactry would still be found at 6. Code that walks
        // the list has to allow for null entries.
        for (FactoryMaker maker : kFactoryMakers) made.push_back(maker ? maker() : nullptr);
        return made;
    }();
    return list;
}

}  // namespace corvix
