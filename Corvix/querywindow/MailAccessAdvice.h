#pragma once
// The alert a mail search shows when it cannot list the mail folder, with a
// check box to stop it coming back. Main thread.

#include <string>

class QWidget;

namespace corvix {

// The alert's texts.
inline constexpr const char* kMailAccessMessage = "Quorvel cannot read your mail folder.";

// Makes the mail search show the alert (once per run is enough; later calls change nothing).
void installMailAccessAdvice();
// Shows the alert for `folder` modally; with the check box ticked it is not
// shown again. `parent` may be null.
void showMailAccessAdvice(const std::string& folder, QWidget* parent);

}  // namespace corvix
