// The combo box as a screen reader sees it. On Linux Qt gives a combo box
// its current value for a name (its accessible name is ignored), which
// leaves a form's combo boxes indistinguishable; this interface names it by
// its accessible name when it has one, and by its value otherwise, and
// hands the value over AT-SPI too: as the text of a box that cannot be
// edited (an editable one has its edit field) and as its list's selection.
#pragma once

// Puts the interface in place of Qt's for every QComboBox; once per
// process, after the QApplication exists.
void InstallComboBoxAccessible();
