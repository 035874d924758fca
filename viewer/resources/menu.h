// menu.h - menu 130 of the main window: the command identifiers and the one
// table from which the menu bar is built.
#ifndef MAVO_VIEWER_MENU_H
#define MAVO_VIEWER_MENU_H

#include <cstdint>

#include "texts.h"

// Command identifiers of the menu entries. A menu command reaches
// CNNViewer::OnCommand with the identifier and notification code 0.
enum : uint32_t {
    kCommandFileNew = 32771,
    kCommandFileLoad = 32772,
    kCommandFileSave = 32773,
    kCommandFileImportCsv = 32774,
    kCommandFileExportCsv = 32775,
    kCommandFileSaveCTable = 32776,
    kCommandFileExit = 32777,
    kCommandTrainFromFile = 32778,
    kCommandEvaluateFile = 32779,
    kCommandTrainRandomize = 32780,
    kCommandAbout = 32781,
    // Commands of the Edit and View menus, beyond menu 130.
    kCommandEditUndo = 32782,
    kCommandViewLinksAll = 32783,
    kCommandViewLinksFaint = 32784,
    kCommandViewLinksSelected = 32785,
    // The C table with test vectors, after the C table in the File menu.
    kCommandFileSaveCTableTests = 32786,
};
inline constexpr uint32_t kFirstCommand = kCommandFileNew;
inline constexpr uint32_t kCommandCount = 16;

// Top-level positions of the menu bar. Position 3 is the About command item,
// which stands at the right end of the bar.
enum : int {
    kMenuPositionFile = 0,
    kMenuPositionEvaluate = 1,
    kMenuPositionTraining = 2,
    kMenuPositionAbout = 3,
};
// The pop-ups that follow Training on the bar, before About (in the bar's
// own list of items they stand at 3 and 4; MenuBarItem(3) stays About).
enum : int {
    kMenuPositionEdit = 4,
    kMenuPositionView = 5,
};
// Position of the Save entry in the File pop-up once the start-up pruning has
// removed the CSV and C-table entries.
inline constexpr int kFileMenuPositionSave = 3;

// One entry of a pop-up, in order of position. command 0 is a separator.
struct CMenuEntry {
    int popup;        // kMenuPositionFile ... kMenuPositionTraining, kMenuPositionEdit or kMenuPositionView
    const char *text; // null for a separator
    uint32_t command;
};

// The pop-up titles by top-level position.
inline constexpr const char *kMenuPopups[3] = {kTextMenuFile, kTextMenuEvaluate, kTextMenuTraining};
// The titles of the Edit and View pop-ups.
inline constexpr const char *kMenuPopupEdit = kTextMenuEdit;
inline constexpr const char *kMenuPopupView = kTextMenuView;

// The entries of menu 130 as stored, before the pruning at start.
inline constexpr CMenuEntry kMenuEntries[] = {
    {kMenuPositionFile, kTextMenuFileNew, kCommandFileNew},
    {kMenuPositionFile, nullptr, 0},
    {kMenuPositionFile, kTextMenuFileLoad, kCommandFileLoad},
    {kMenuPositionFile, kTextMenuFileSave, kCommandFileSave},
    {kMenuPositionFile, nullptr, 0},
    {kMenuPositionFile, kTextMenuFileImportCsv, kCommandFileImportCsv},
    {kMenuPositionFile, kTextMenuFileExportCsv, kCommandFileExportCsv},
    {kMenuPositionFile, nullptr, 0},
    {kMenuPositionFile, kTextMenuFileSaveCTable, kCommandFileSaveCTable},
    {kMenuPositionFile, nullptr, 0},
    {kMenuPositionFile, kTextMenuFileExit, kCommandFileExit},
    {kMenuPositionEvaluate, kTextMenuEvaluateFile, kCommandEvaluateFile},
    {kMenuPositionTraining, kTextMenuTrainFromFile, kCommandTrainFromFile},
    {kMenuPositionTraining, nullptr, 0},
    {kMenuPositionTraining, kTextMenuTrainRandomize, kCommandTrainRandomize},
    {kMenuPositionEdit, kTextMenuEditUndo, kCommandEditUndo},
    {kMenuPositionView, kTextMenuViewLinksAll, kCommandViewLinksAll},
    {kMenuPositionView, kTextMenuViewLinksFaint, kCommandViewLinksFaint},
    {kMenuPositionView, kTextMenuViewLinksSelected, kCommandViewLinksSelected},
};

#endif // MAVO_VIEWER_MENU_H
