#include "app_shell/about_panel.h"

#include "app_shell/app_info.h"
#include "native/plain_text_gui.h"
#include "services/program_images.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace TAV2020 {

namespace {

// Guarded pointer that becomes null once the dialog is destroyed, which is how a closed panel is
// told apart from an open one.
QPointer<QDialog> openPanel;

// The label's text can be selected with the mouse but not edited.
QLabel *centredLabel(const QString &text, QWidget *parent)
{
    QLabel *label = native::plainLabel(parent, text);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QWidget *aboutPanel()
{
    return openPanel;
}

void orderFrontStandardAboutPanel(const QString &copyright, const QString &version)
{
    if (!openPanel) {
        const QString name = infoLocalizedAppName();
        auto *panel = new QDialog;
        // Closing destroys the dialog, which nulls openPanel, so the next call builds a fresh
        // panel with the texts it is given then.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        native::setPlainWindowTitle(panel, QStringLiteral("About ") + name);
        panel->setObjectName(QStringLiteral("aboutPanel"));
        auto *layout = new QVBoxLayout(panel);
        // The dialog takes the layout's size and cannot be resized.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->setContentsMargins(32, 20, 32, 16);

        QLabel *icon = native::plainLabel(panel);
        icon->setAlignment(Qt::AlignHCenter);
        const QPixmap picture =
            ProgramImages::named(QStringLiteral("NSApplicationIcon"), QSize(96, 96), panel->devicePixelRatioF());
        // Without a loadable icon the label stays empty and only keeps its place.
        if (!picture.isNull())
            icon->setPixmap(picture);
        layout->addWidget(icon);

        QLabel *title = centredLabel(name, panel);
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.3);
        title->setFont(bold);
        title->setObjectName(QStringLiteral("name"));
        layout->addWidget(title);

        QLabel *versionLabel = centredLabel(version, panel);
        versionLabel->setObjectName(QStringLiteral("version"));
        layout->addWidget(versionLabel);
        layout->addSpacing(8);
        QLabel *copyrightLabel = centredLabel(copyright, panel);
        copyrightLabel->setObjectName(QStringLiteral("copyright"));
        QFont small = copyrightLabel->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        copyrightLabel->setFont(small);
        layout->addWidget(copyrightLabel);

        auto *buttons = new QDialogButtonBox(panel);
        buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
        buttons->setCenterButtons(true);
        QObject::connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::close);
        layout->addWidget(buttons);
        openPanel = panel;
    }
    // Reached on both paths: an existing panel is only shown again and brought forward, and it
    // keeps the texts it was built with.
    openPanel->show();
    openPanel->raise();
    openPanel->activateWindow();
}

} // namespace TAV2020
