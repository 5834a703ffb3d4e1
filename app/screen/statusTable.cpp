/*
 * Paints rows of titles and values from text shaped in advance. layOut() builds the rows as an
 * HTML table in a temporary QTextDocument, reads off where each cell falls and keeps only those
 * positions; it runs at construction and again when the font or the size changes. In between,
 * setValue() reshapes a single cell in its known place and asks for its rectangle to be repainted,
 * and paintEvent() draws the stored layouts.
 */
#include "statusTable.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <cmath>

statusTable::statusTable(const QList<row> &rows, QWidget *parent) : QWidget(parent)
{
    m_lines.resize(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        m_lines[i].shown = rows.at(i);
        m_lines[i].title.text = rows.at(i).title;
    }
    layOut();
}

// Defined here and not in the header, where QTextLayout is only declared: the unique_ptr in each
// cell needs the full type to delete it.
statusTable::~statusTable() = default;

QString statusTable::title(int row) const
{
    return m_lines.at(row).shown.title;
}

QString statusTable::value(int row) const
{
    return m_lines.at(row).value.text;
}

QRect statusTable::valueRect(int row) const
{
    return m_lines.at(row).value.rect;
}

void statusTable::setValue(int row, const QString &text)
{
    cell &value = m_lines.at(row).value;
    if (!m_lines.at(row).shown.hasValue || value.text == text)
        return;
    value.text = text;
    shape(value, false);
    // The rectangle reaches the widget's right edge, so the repaint also clears what a longer old
    // text leaves behind.
    update(value.rect);
}

QSize statusTable::sizeHint() const
{
    return m_tableSize;
}

void statusTable::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        layOut();
        update();
    }
}

void statusTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void statusTable::shape(cell &c, bool bold) const
{
    if (c.text.isEmpty()) {
        // No layout marks a cell with nothing to draw; paintEvent() tests for it.
        c.layout.reset();
        return;
    }
    QFont shown = font();
    shown.setBold(bold);
    c.layout = std::make_unique<QTextLayout>(c.text, shown);
    c.layout->setCacheEnabled(true);
    c.layout->beginLayout();
    // The line is given no width, so a text wider than its cell runs on instead of wrapping.
    c.layout->createLine().setPosition(QPointF(0, 0));
    c.layout->endLayout();
}

void statusTable::layOut()
{
    // The rows as the rich-text table that showed them, laid out once for
    // this font and size, so every text keeps the place it had there.
    QString html = QStringLiteral("<table>");
    for (const line &l : m_lines) {
        // Escaped so that a character such as < shows as text and cannot alter the table.
        const QString title = l.shown.title.toHtmlEscaped();
        if (l.shown.hasValue)
            html += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(title, l.value.text.toHtmlEscaped());
        else if (!title.isEmpty())
            html += QStringLiteral("<tr><th>%1</th></tr>").arg(title);
        else
            html += QStringLiteral("<tr></tr>");
    }
    html += QStringLiteral("</table>");

    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    QTextOption centred = document.defaultTextOption();
    centred.setAlignment(Qt::AlignCenter);
    document.setDefaultTextOption(centred);
    document.setHtml(html);
    document.setTextWidth(width());
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    const QSizeF size = layout->documentSize();
    m_tableSize = QSize(static_cast<int>(std::ceil(document.idealWidth())), static_cast<int>(std::ceil(size.height())));
    // Half the spare height goes above the table: 100 high with a table of 60 starts at 20. A
    // table taller than the widget starts at 0, so its first rows stay visible.
    const qreal top = qMax(std::floor((height() - size.height()) / 2), qreal(0));

    const auto *table = qobject_cast<QTextTable *>(document.rootFrame()->childFrames().value(0));
    // Without a table in the document there is nothing to measure, and the cells keep the places
    // they had.
    if (!table)
        return;
    for (int r = 0; r < rowCount() && r < table->rows(); ++r) {
        line &l = m_lines[r];
        for (int column = 0; column < 2; ++column) {
            cell &c = column == 0 ? l.title : l.value;
            const QTextBlock block = table->cellAt(r, column).firstCursorPosition().block();
            const QRectF bounds = layout->blockBoundingRect(block);
            const QTextLine first = block.layout()->lineAt(0);
            // The document's coordinates start at its own top, so the centring offset is added
            // here. cursorToX(0) is where the text begins within its line, which carries over the
            // centring of a title.
            c.at = QPointF(bounds.left() + first.cursorToX(0), top + bounds.top() + first.y());
            // A value's cell runs to the right edge: the text may grow past
            // the widest it had when the table was laid out.
            const qreal right = column == 0 ? bounds.right() : width();
            c.rect = QRectF(QPointF(std::floor(bounds.left()) - 1, c.at.y()), QPointF(right, c.at.y() + first.height()))
                         .toAlignedRect();
            // Titles are shaped bold to match the th cells they were measured in; in another
            // weight their width would not fit the centred position.
            shape(c, column == 0);
        }
    }
}

void statusTable::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    for (const line &l : m_lines) {
        for (const cell *c : { &l.title, &l.value }) {
            // After setValue() the region is normally just that value's rectangle, so the cells
            // outside it are skipped.
            if (c->layout && event->region().intersects(c->rect))
                c->layout->draw(&painter, c->at);
        }
    }
}
