// Screen readers see the skinned controls for what they are: a text is static text with its words,
// a bar is a progress bar with its value, the agreement box a check box with its tick. (The
// buttons are push buttons and the folder field an editable text through Qt's own interfaces.)
#pragma once

namespace enqx::ui {

// Installs the factory for the skinned controls' accessible interfaces; once per process, any
// number of calls.
void InstallAccessibleControls();

}  // namespace enqx::ui
