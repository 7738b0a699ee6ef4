// The registered command factories, in the fixed order of their places
// (TemplateVocabulary.h): when two factories could build a command name the
// earlier one does. A place stays empty until its commands are built; to add a
// factory, make it at its place.

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/TemplateVocabulary.h"

#include <array>

namespace corvix {

namespace {

using FactoryMaker = std::shared_ptr<const CommandFactory> (*)();

constexpr std::array<FactoryMaker, kFactoryPlaceCount> kFactoryMakers = {
    nullptr,  //  0 CaseSensitiveFactory
    nullptr,  //  1 ContentSearchFactory
    nullptr,  //  2 DateCommandCreator
    nullptr,  //  3 ExcludeFolderFactory
    nullptr,  //  4 ExtensionCommandFactory
    nullptr,  //  5 ExactNameCommandFactory
    nullptr,  //  6 FileOrFolderCommandFactry
    nullptr,  //  7 ImageVisionFactory
    nullptr,  //  8 InsideCommandFactory
    nullptr,  //  9 KnownDirectoriesFactory
    nullptr,  // 10 LabelCommandFactory
    nullptr,  // 11 LockedCommandFactory
    nullptr,  // 12 NameLengthCommandFactory
    nullptr,  // 13 MailSearchCommandFactory
    nullptr,  // 14 PathLengthCommandFactory
    nullptr,  // 15 MaxDepthFactory
    nullptr,  // 16 RegexCommandFactory
    nullptr,  // 17 ScriptCommandFactory
    nullptr,  // 18 SizeCommandFactory
    nullptr,  // 19 ShowAppsCommandFactory
    nullptr,  // 20 ShowAllFilesFactory
    nullptr,  // 21 ShowInvisibleItemsFactory
    nullptr,  // 22 SpotlightMetadataSearchCommandFactory
    nullptr,  // 23 SpotlightAuthorSearchFactory
    nullptr,  // 24 SpotlightUserQueryCommandFactory
    nullptr,  // 25 UTICommandFactory
    nullptr,  // 26 WholeWordsFactory
};

}  // namespace

const FactoryList& LanguageParse::factories() {
    static const FactoryList list = [] {
        FactoryList made;
        for (FactoryMaker maker : kFactoryMakers) made.push_back(maker ? maker() : nullptr);
        return made;
    }();
    return list;
}

}  // namespace corvix
