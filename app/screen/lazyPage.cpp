/*
 * Calls the stored maker at the first show event and places the resulting widget in a margin-free
 * layout, which makes it a child of the page.
 */
#include "lazyPage.h"

#include <QVBoxLayout>

lazyPage::lazyPage(std::function<QWidget *()> make, QWidget *parent)
    : QWidget(parent), m_make(std::move(make)), m_contents(nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void lazyPage::showEvent(QShowEvent *event)
{
    if (!m_contents) {
        m_contents = m_make();
        layout()->addWidget(m_contents);
    }
    QWidget::showEvent(event);
}
