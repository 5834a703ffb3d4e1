#ifndef STATUSTABLE_H
#define STATUSTABLE_H

#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;

// The status table beside the tabs: bold titles centred in the first column,
// values left-aligned in the second, the whole table centred vertically. The
// geometry is worked out once for the widget's font and size; a new value
// repaints its own cell and only when its text differs, so readings arriving
// every second cost a few glyphs, not a rich-text layout of the table.
class statusTable : public QWidget
{
    Q_OBJECT
public:
    // A row shows a title and a value, a title alone (a heading, `hasValue`
    // false), or nothing (an empty title and no value: a gap).
    struct row {
        QString title;
        bool hasValue;
    };

    explicit statusTable(const QList<row> &rows, QWidget *parent = nullptr);
    ~statusTable() override;

    int rowCount() const { return static_cast<int>(m_lines.size()); }
    QString title(int row) const;
    QString value(int row) const;
    // Where row `row`'s value is drawn: from the value column's left edge to
    // the widget's right edge, the height of its line.
    QRect valueRect(int row) const;
    // Shows `text` as row `row`'s value; repaints that cell only when the
    // text changes.
    void setValue(int row, const QString &text);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct cell {
        QString text;
        // Shaped when the text changes, drawn at `at` (the line's top left).
        std::unique_ptr<QTextLayout> layout;
        QPointF at;
        QRect rect;
    };
    struct line {
        row shown;
        cell title;
        cell value;
    };

    // Places every cell as the rich-text table of the same rows places it.
    void layOut();
    void shape(cell &c, bool bold) const;

    std::vector<line> m_lines;
    QSize m_tableSize;
};

#endif
