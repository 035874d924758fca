// ContributionPanel.h - the side panel that says why the selected node has
// its value: a dock beside the diagram with the terms of the node's sum as a
// bar chart (largest first, the sign in the diagram's colours: black for a
// positive term, red for a negative one), the threshold, the sum and the
// activation; for an output node also a chart of its sensitivity to each
// input.
//
// The panel reads the network only through Follow(net, node), which the
// window calls at every paint of the diagram: whatever changed the record
// (an edit, Undo, a forward run, a training progress call), the panel shows
// it at the next paint, and a paint that finds nothing changed costs no
// redrawing. Whether the panel is open is kept in QSettings
// ("panels/contribution") when the user opens or closes it; until the user
// has closed it, selecting a hidden or output node opens it.
#ifndef MAVO_VIEWER_PANELS_CONTRIBUTIONPANEL_H
#define MAVO_VIEWER_PANELS_CONTRIBUTIONPANEL_H

#include <QDockWidget>

#include "nnet.h"
#include "panels/Breakdown.h"

class QLabel;
class CBreakdownChart;

class ContributionPanel : public QDockWidget {
    Q_OBJECT

public:
    // The settings key of the panel's visibility.
    static constexpr char kSettingsKey[] = "panels/contribution";

    // Opens when the settings say it was open.
    explicit ContributionPanel(QWidget *parent);

    // Brings the panel up to date with node (a global index, or -1) of net
    // (may be null). Does nothing while the panel is closed.
    void Follow(const NNet *net, int64_t node);

    // What the panel shows (valid false: the hint).
    const CBreakdown &Shown() const { return m_shown; }
    // The texts of the figures: threshold, sum, activation, and the note on
    // products that no longer add up to the sum (empty when they do).
    QString FigureText(int line) const;

    // A hidden or output node has been selected: the panel opens, unless
    // the user has closed it (as the settings remember). Returns: whether it
    // opened now.
    bool OpenForSelection();

    // The name of global node node in a network of these sizes.
    static QString NodeName(uint32_t node, uint32_t numInput, uint32_t numHidden);

signals:
    // The user opened or closed the panel (its View entry or its close button).
    void UserToggled(bool open);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Remember(bool open);
    void Refresh();

    CBreakdown m_shown;
    uint32_t m_numInput = 0, m_numHidden = 0;
    QLabel *m_heading = nullptr;
    QLabel *m_figures[4] = {};
    QLabel *m_termsTitle = nullptr;
    QLabel *m_sensitivityTitle = nullptr;
    CBreakdownChart *m_terms = nullptr;
    CBreakdownChart *m_sensitivity = nullptr;
};

#endif // MAVO_VIEWER_PANELS_CONTRIBUTIONPANEL_H
