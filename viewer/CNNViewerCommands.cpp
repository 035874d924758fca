// CNNViewerCommands.cpp - the New, file, evaluation and training commands of
// the main window.
#include "CNNViewer.h"

void CNNViewer::OnFileNew()
{
}

void CNNViewer::OnFileLoad()
{
}

void CNNViewer::OnFileSave()
{
}

void CNNViewer::OnFileImportCsv()
{
}

void CNNViewer::OnFileExportCsv()
{
}

void CNNViewer::OnFileSaveCTable()
{
}

void CNNViewer::OnTrainFromFile()
{
}

void CNNViewer::OnEvaluateFile()
{
}

void CNNViewer::OnTrainRandomize()
{
}

int CNNViewer::TrainingProgress(NNet *net, int32_t epochs, void *context)
{
    (void)net;
    (void)epochs;
    (void)context;
    return 1;
}
