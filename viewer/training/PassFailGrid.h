// PassFailGrid.h - which patterns fail where: a grid of patterns (rows) by
// outputs (columns), each cell coloured by |error| / tolerance from the
// run's own tolerance test (NNTrainStats::errorRatio). A passing cell is
// green, paler the further its error stays within the tolerance; a failing
// one red, darker the more it fails (the grid's worst cell darkest); a NaN
// error is black.
//
// A large data set comes in bands of consecutive patterns (the engine gives
// the worst of each band), so the grid keeps a fixed size: at most kMaxRows
// rows; more outputs than kMaxColumns are shown in bands of outputs too, the
// worst of each.
//
// A click on a row, when the grid accepts clicks, hands the inputs of that
// row's worst pattern to the row handler.
#ifndef MAVO_VIEWER_TRAINING_PASSFAILGRID_H
#define MAVO_VIEWER_TRAINING_PASSFAILGRID_H

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class PassFailGrid final : public QWidget {
public:
    // The rows the engine is asked for, and the most columns drawn.
    static constexpr uint32_t kMaxRows = 64;
    static constexpr uint32_t kMaxColumns = 64;

    explicit PassFailGrid(QWidget *parent = nullptr);

    // rows x outputs ratios, row after row, and rows x numInput inputs.
    void SetCells(uint32_t rows, uint32_t outputs, std::vector<double> ratios, uint32_t numInput,
                  std::vector<double> inputs);
    uint32_t Rows() const { return m_rows; }
    uint32_t Outputs() const { return m_outputs; }
    double Ratio(uint32_t row, uint32_t output) const { return m_ratios[size_t(row) * m_outputs + output]; }
    // The cells as SetCells took them.
    const std::vector<double> &Ratios() const { return m_ratios; }
    uint32_t NumInput() const { return m_numInput; }
    const std::vector<double> &Inputs() const { return m_inputs; }
    // The inputs a click on row hands on.
    std::vector<double> RowInputs(uint32_t row) const;

    // The colour of a cell of ratio q in a grid whose worst ratio is worst.
    static QColor CellColour(double q, double worst);

    // Clicks reach the handler only while accepted (after the run, or while
    // it is paused).
    void SetClicksAccepted(bool accepted) { m_clicksAccepted = accepted; }
    void SetRowHandler(std::function<void(const std::vector<double> &)> handler)
    {
        m_onRow = std::move(handler);
    }
    // The row under a point of the widget, or -1.
    int RowAt(QPoint point) const;
    // Where row's middle is drawn, for the tests.
    QPoint RowCentre(uint32_t row) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    uint32_t m_rows = 0, m_outputs = 0, m_numInput = 0;
    std::vector<double> m_ratios, m_inputs;
    bool m_clicksAccepted = false;
    std::function<void(const std::vector<double> &)> m_onRow;
};

#endif // MAVO_VIEWER_TRAINING_PASSFAILGRID_H
