#pragma once

#include "mainwin/centreddialog.h"

#include <memory>

namespace Ui { class About; }

// The About box: tells the user the tool is unfinished and what it is for.
class About : public CentredDialog
{
    Q_OBJECT

public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

private:
    std::unique_ptr<Ui::About> ui;
};
