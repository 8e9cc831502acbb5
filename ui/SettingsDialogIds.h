// The settings dialog's template and control IDs, shared by the resource script and the code:
// the resource compiler takes only the preprocessor's definitions, so these are macros.
// Tests find the controls by the same IDs.
#pragma once

#define IDD_SETTINGS 200

// One row for each effect, in SettingsEffect's order (0 the shake ... 4 the gear): the row's
// controls are SETTINGS_ROW_ID(row, part).
#define SETTINGS_ROW_ID(row, part) (1000 + 10 * (row) + (part))
#define SETTINGS_PART_NAME 0     // the check box that turns the effect on (a label for the shake)
#define SETTINGS_PART_FILE 1     // the file's edit box
#define SETTINGS_PART_BROWSE 2   // "Browse..."
#define SETTINGS_PART_LEVEL 3    // the level's track bar
#define SETTINGS_PART_NUMBER 4   // the level's number beside it
#define SETTINGS_PART_TEST 5     // "Test"
#define SETTINGS_PART_REFUSAL 6  // why the form refused the row's field

#define IDC_SETTINGS_POLL_INTERVAL 1100
#define IDC_SETTINGS_POLL_REFUSAL 1101
#define IDC_SETTINGS_ENGINE_RPM 1102
#define IDC_SETTINGS_RPM_REFUSAL 1103
#define IDC_SETTINGS_STOP_WHEN_PAUSED 1104
#define IDC_SETTINGS_CONF_INI 1105
#define IDC_SETTINGS_ADDRESS 1106
#define IDC_SETTINGS_MESSAGE 1107  // the line at the bottom: a write refused, a form refused
#define IDC_SETTINGS_APPLY 1108
