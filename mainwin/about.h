#pragma once

#include <QDialog>

#include <memory>

namespace Ui { class About; }

// The About box: tells the user the tool is unfinished and what it is for.
class About : public QDialog
{
    Q_OBJECT

public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::About> ui;
};
