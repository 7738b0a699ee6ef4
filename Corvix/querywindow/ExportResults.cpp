// The search window's export command.
#include "Corvix/querywindow/QueryWindowContentController.h"

#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultsExporter.h"
#include "platform/ui/Alert.h"

#include <QPointer>

namespace corvix {

void QueryWindowContentController::exportResultsAction() {
    QPointer<QWidget> parent = window();
    // The exporter lives on in its queued write until the file is done.
    ResultsExporter::make()->exportResultsAction(
        nodeModel_->displayItems(), std::nullopt,
        [parent](const std::optional<Error>& failure) {
            if (!failure) return;
            std::string detail = failure->localizedDescription();
            if (const auto call = failure->userInfo().find("call"); call != failure->userInfo().end()) {
                detail += " (" + call->second + ", error " + std::to_string(failure->code()) + ")";
            }
            platform::showErrorAlert("The results could not be exported.", detail, parent);
        },
        parent);
}

}  // namespace corvix
