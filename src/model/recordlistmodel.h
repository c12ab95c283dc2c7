#pragma once

#include "records.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

// The four lists the application model publishes (messages, artifacts,
// projects, imported images). Views update one row at a time: appending is
// one row insertion, replacing an item in place is one dataChanged; a whole
// reset happens only when a session starts over.
class RecordListModelBase : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // Every list answers IdRole, RecordRole (the whole record as a QVariant)
    // and Qt::DisplayRole (content, title or display name); the rest apply to
    // the records that have such a field. ConversationRoleRole, ModeRole,
    // KindRole and StatusRole hold the enumeration of records.h itself
    // (value<ConversationRole>() and so on), so readers compare cases, never
    // words; ModeRole is empty when the message has no input mode.
    enum Role {
        IdRole = Qt::UserRole + 1,
        RecordRole,
        ConversationRoleRole,
        ModeRole,
        ContentRole,
        CreatedAtRole,
        KindRole,
        TitleRole,
        StatusRole,
        BodyRole,
        ImagePathRole,
        UrlRole,
        PathRole,
        DisplayNameRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override = 0;

Q_SIGNALS:
    void countChanged(int count);
};

// The field values one record type shows under each role.
template <typename T>
struct RecordRoles;

template <>
struct RecordRoles<ConversationMessage> {
    static QHash<int, QByteArray> names();
    static QVariant value(const ConversationMessage &m, int role);
};

template <>
struct RecordRoles<Artifact> {
    static QHash<int, QByteArray> names();
    static QVariant value(const Artifact &a, int role);
};

template <>
struct RecordRoles<Project> {
    static QHash<int, QByteArray> names();
    static QVariant value(const Project &p, int role);
};

template <>
struct RecordRoles<ImportedImageAsset> {
    static QHash<int, QByteArray> names();
    static QVariant value(const ImportedImageAsset &i, int role);
};

template <typename T>
class RecordListModel : public RecordListModelBase
{
public:
    using RecordListModelBase::RecordListModelBase;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return RecordRoles<T>::value(m_items.at(index.row()), role);
    }
    QHash<int, QByteArray> roleNames() const override { return RecordRoles<T>::names(); }

    const QList<T> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const T &at(int row) const { return m_items.at(row); }

    // Row of an item with this id (the newest when ids repeat), -1 when none.
    // Searched from the end: the items looked up by id (the live transcript, a
    // placeholder) are nearly always the newest ones.
    int rowOf(const QUuid &id) const
    {
        if (id.isNull())
            return -1;
        for (int row = int(m_items.size()) - 1; row >= 0; --row) {
            if (m_items.at(row).id == id)
                return row;
        }
        return -1;
    }
    std::optional<T> find(const QUuid &id) const
    {
        const int row = rowOf(id);
        return row < 0 ? std::nullopt : std::optional<T>(m_items.at(row));
    }

    void append(T item)
    {
        const int row = int(m_items.size());
        beginInsertRows({}, row, row);
        m_items.append(std::move(item));
        endInsertRows();
        Q_EMIT countChanged(count());
    }
    void append(const QList<T> &items)
    {
        if (items.isEmpty())
            return;
        const int row = int(m_items.size());
        beginInsertRows({}, row, row + int(items.size()) - 1);
        m_items.append(items);
        endInsertRows();
        Q_EMIT countChanged(count());
    }
    // Replaces one item in place (one dataChanged); nothing when it is equal.
    void replace(int row, T item)
    {
        if (row < 0 || row >= count() || m_items.at(row) == item)
            return;
        m_items[row] = std::move(item);
        const QModelIndex i = index(row);
        Q_EMIT dataChanged(i, i);
    }
    bool removeRow(int row)
    {
        if (row < 0 || row >= count())
            return false;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
        Q_EMIT countChanged(count());
        return true;
    }
    // Removes the first item with this id.
    bool removeFirst(const QUuid &id)
    {
        for (int row = 0; row < count(); ++row) {
            if (m_items.at(row).id == id)
                return removeRow(row);
        }
        return false;
    }
    // Removes every item with this id; returns how many went.
    int removeAll(const QUuid &id)
    {
        int removed = 0;
        for (int row = count() - 1; row >= 0; --row) {
            if (m_items.at(row).id == id) {
                removeRow(row);
                ++removed;
            }
        }
        return removed;
    }
    // Replaces the whole list (a new session).
    void reset(QList<T> items)
    {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        Q_EMIT countChanged(count());
    }

private:
    QList<T> m_items;
};

class MessageListModel : public RecordListModel<ConversationMessage>
{
    Q_OBJECT
public:
    using RecordListModel::RecordListModel;
};

class ArtifactListModel : public RecordListModel<Artifact>
{
    Q_OBJECT
public:
    using RecordListModel::RecordListModel;
};

class ProjectListModel : public RecordListModel<Project>
{
    Q_OBJECT
public:
    using RecordListModel::RecordListModel;
};

class ImportedImageListModel : public RecordListModel<ImportedImageAsset>
{
    Q_OBJECT
public:
    using RecordListModel::RecordListModel;
};
