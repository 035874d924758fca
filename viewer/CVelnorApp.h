// CVelnorApp.h - the application object: seeds the random generator and runs
// the main window.
#ifndef MAVO_VIEWER_CVELNORAPP_H
#define MAVO_VIEWER_CVELNORAPP_H

class CVelnorApp {
public:
    // The whole life of the application: seeds rand() once with the current
    // time, runs the main window modally until it is closed, destroys it.
    // Expects a QApplication to exist.
    // Returns: false, so that no further message loop runs.
    bool InitInstance();
};

#endif // MAVO_VIEWER_CVELNORAPP_H
