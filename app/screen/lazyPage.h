#ifndef LAZYPAGE_H
#define LAZYPAGE_H

#include <QWidget>

#include <functional>

// A tab whose contents are made the first time it is shown: a page the
// householder may never open costs the idle screen nothing.
class lazyPage : public QWidget
{
    Q_OBJECT
public:
    explicit lazyPage(std::function<QWidget *()> make, QWidget *parent = nullptr);

    // The contents once made; nullptr before the page was first shown.
    QWidget *contents() const { return m_contents; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<QWidget *()> m_make;
    QWidget *m_contents;
};

#endif
