#pragma once

#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Shell/UtilityAvatarRevision.h"
#include "UtilityPackage/Utility/Shell/UtilityShellFooterButtons.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityServiceImageLoader.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Utility {

// Makes the bars' symbols (book, headphones, arrow.down.to.line, person.fill) available; safe to
// call often.
void registerUtilityShellBarResources();

// The product logo (16 × 16, "app" in the secondary colour when the branding has none), 7 px, then
// the title on one line in 13 px semibold, elided at the right when the width runs short. The
// accessible name is the whole title.
class UtilityTitleBrand final : public QWidget {
    Q_OBJECT
public:
    static constexpr int trafficLightReservedWidth = 92;
    static constexpr int logoSize = 16;

    explicit UtilityTitleBrand(ShellBranding branding, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The title as drawn at the current width.
    QString shownTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellBranding m_branding;
};

// The signed-in user's round avatar (26 × 26 in a 31 × 26 frame) that opens the user centre or the
// login page. Only the direct edition has it: in the store edition the control is hidden, takes no
// room and subscribes to nothing. The picture comes from the live user record through `loader`;
// each changed record raises the revision, drops the picture and any fetch under way and starts
// a new one; a picture that arrives for an older revision is never shown.
class UtilityUserAvatarButton final : public QAbstractButton {
    Q_OBJECT
public:
    UtilityUserAvatarButton(UtilityShellContext context, std::shared_ptr<UtilityServiceImageLoading> loader,
                            Qt::Alignment avatarAlignment = Qt::AlignCenter, QWidget* parent = nullptr);
    ~UtilityUserAvatarButton() override;

    QSize sizeHint() const override;
    std::int64_t avatarStateRevision() const;
    // The fetched picture being shown; null while the default avatar is shown.
    const QImage& shownPicture() const { return m_picture; }
    // Where the circle is drawn inside the control.
    QRect avatarRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void reload();

    UtilityShellContext m_context;
    std::shared_ptr<UtilityServiceImageLoading> m_loader;
    Qt::Alignment m_avatarAlignment;
    std::unique_ptr<UtilityAvatarRevision> m_revision;
    std::shared_ptr<void> m_fetch;
    QImage m_picture;
};

// The one look of the footer buttons: an optional 14 × 14 symbol, 6 px, the title in 12 px on one
// line, all in the secondary colour, 28 px high; the whole rectangle takes clicks and shows the
// pointing hand. The face is read from the model at every paint and size query.
class UtilityFooterActionButton : public QAbstractButton {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Reads the face again (title, symbol, tooltip, enabled) and redraws.
    void refresh();
    UtilityFooterButtonFace currentFace() const { return face(); }

protected:
    explicit UtilityFooterActionButton(QWidget* parent);
    virtual UtilityFooterButtonFace face() const = 0;
    virtual void activate() = 0;
    void paintEvent(QPaintEvent* event) override;
};

class UtilityOfficialWebsiteButton final : public UtilityFooterActionButton {
    Q_OBJECT
public:
    UtilityOfficialWebsiteButton(UtilityShellContext context, std::optional<std::string> homepageURL, std::string title,
                                 QWidget* parent = nullptr);

protected:
    UtilityFooterButtonFace face() const override { return m_model.face(); }
    void activate() override { m_model.activate(); }

private:
    UtilityOfficialWebsiteButtonModel m_model;
};

class UtilityCustomerServiceButton final : public UtilityFooterActionButton {
    Q_OBJECT
public:
    UtilityCustomerServiceButton(UtilityShellContext context, std::string title, QWidget* parent = nullptr);

protected:
    UtilityFooterButtonFace face() const override { return m_model.face(); }
    void activate() override { m_model.activate(); }

private:
    UtilityCustomerServiceButtonModel m_model;
};

class UtilityVersionUpdateButton final : public UtilityFooterActionButton {
    Q_OBJECT
public:
    UtilityVersionUpdateButton(UtilityShellContext context, std::optional<std::string> versionText,
                               QWidget* parent = nullptr);

protected:
    UtilityFooterButtonFace face() const override { return m_model.face(); }
    void activate() override { m_model.activate(); }

private:
    UtilityVersionUpdateButtonModel m_model;
};

} // namespace Utility
