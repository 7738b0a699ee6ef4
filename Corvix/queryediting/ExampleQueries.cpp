/*
 * Holds a fixed list of query texts, with name words before the colon and criteria after it, and
 * hands out the same list on each call.
 */
#include "Corvix/queryediting/ExampleQueries.h"

namespace corvix {

const std::vector<std::string>& exampleQueries() {
    // The list is built on the first call, once even if several threads arrive together, and is
    // not destroyed before program exit, so a caller may keep the reference.
    static const std::vector<std::string> list{
        ": today is audio",
        "summer : is video",
        ": content \"yearly total\"",
        "reports : modified in 2016",
        "chili : inside recipies",
        ".m4v : bigger than 10mb",
        ".jpg : tag red",
        "cat : is image inside animals",
        "invoice OR receipt : after 2023",
        "cat OR dog : is image",
        "holiday -work : is video",
        "report : modified this month AND bigger than 5mb",
        "screenshot OR : tag red",
        ".key OR .pptx : modified this year",
        "code -backup : .swift AND smaller than 1mb",
        "budget : content \"Q4 forecast\" all words",
        "manual : is pdf inside Documents",
        "vacation : image is \"beach,palm tree\"",
        "receipts : content \"total\" without \"draft\"",
        "invoice (2023 OR 2024) : is pdf",
        "photos : image includes \"dog,cat\" smaller than 2mb",
    };
    return list;
}

}  // namespace corvix
