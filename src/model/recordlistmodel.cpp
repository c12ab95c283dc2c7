/*
 * Supplies the role tables that the record list models read. For each of the four record types,
 * names() gives the role ids and the names views bind to, and value() picks the field a role
 * shows. RecordListModel<T>::data() and roleNames() reach these through RecordRoles<T>, so a role
 * added to the enum appears for a type only once both of its functions list it.
 */
#include "recordlistmodel.h"

namespace {
using R = RecordListModelBase;

// An absent value becomes an invalid QVariant rather than an empty string, so a view can tell a
// missing path from a blank one.
QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}
} // namespace

QHash<int, QByteArray> RecordRoles<ConversationMessage>::names()
{
    return {{Qt::DisplayRole, "display"}, {R::IdRole, "id"},           {R::RecordRole, "record"},
            {R::ConversationRoleRole, "role"}, {R::ModeRole, "mode"}, {R::ContentRole, "content"},
            {R::CreatedAtRole, "createdAt"}};
}

QVariant RecordRoles<ConversationMessage>::value(const ConversationMessage &m, int role)
{
    switch (role) {
    // Display falls through to the content, so the two roles always give the same text.
    case Qt::DisplayRole:
    case R::ContentRole:
        return m.content;
    case R::IdRole:
        return m.id;
    case R::RecordRole:
        // The whole record, for readers that want every field at once.
        return QVariant::fromValue(m);
    case R::ConversationRoleRole:
        return QVariant::fromValue(m.role);
    case R::ModeRole:
        return m.mode ? QVariant::fromValue(*m.mode) : QVariant();
    case R::CreatedAtRole:
        return m.createdAt;
    // A role this type lacks, such as KindRole for a message, gives an invalid QVariant.
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordRoles<Artifact>::names()
{
    return {{Qt::DisplayRole, "display"}, {R::IdRole, "id"},       {R::RecordRole, "record"},
            {R::KindRole, "kind"},        {R::TitleRole, "title"}, {R::StatusRole, "status"},
            {R::CreatedAtRole, "createdAt"}, {R::BodyRole, "body"}, {R::ImagePathRole, "imagePath"}};
}

QVariant RecordRoles<Artifact>::value(const Artifact &a, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case R::TitleRole:
        return a.title;
    case R::IdRole:
        return a.id;
    case R::RecordRole:
        return QVariant::fromValue(a);
    case R::KindRole:
        return QVariant::fromValue(a.kind);
    case R::StatusRole:
        return QVariant::fromValue(a.status);
    case R::CreatedAtRole:
        return a.createdAt;
    case R::BodyRole:
        return a.body;
    case R::ImagePathRole:
        return optionalText(a.imagePath);
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordRoles<Project>::names()
{
    return {{Qt::DisplayRole, "display"}, {R::IdRole, "id"}, {R::RecordRole, "record"},
            {R::TitleRole, "title"}, {R::CreatedAtRole, "createdAt"}};
}

QVariant RecordRoles<Project>::value(const Project &p, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case R::TitleRole:
        return p.title;
    case R::IdRole:
        return p.id;
    case R::RecordRole:
        return QVariant::fromValue(p);
    case R::CreatedAtRole:
        return p.createdAt;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordRoles<ImportedImageAsset>::names()
{
    return {{Qt::DisplayRole, "display"}, {R::IdRole, "id"},     {R::RecordRole, "record"},
            {R::UrlRole, "url"},          {R::PathRole, "path"}, {R::DisplayNameRole, "displayName"}};
}

QVariant RecordRoles<ImportedImageAsset>::value(const ImportedImageAsset &i, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case R::DisplayNameRole:
        return i.displayName;
    case R::IdRole:
        return i.id;
    case R::RecordRole:
        return QVariant::fromValue(i);
    case R::UrlRole:
        return i.url;
    case R::PathRole:
        return i.url.toLocalFile();
    default:
        return {};
    }
}
