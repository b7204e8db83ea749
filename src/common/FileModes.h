#pragma once

#include <QFileDevice>
#include <QString>

// Modes of what the program creates: bank lines, password hashes and settings are
// read and written by the owner and the installation's group, never by other local
// users (files 0660, folders 0770).
class FileModes final
{
public:
    FileModes() = delete;

    static constexpr QFileDevice::Permissions kFichier{ QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::WriteGroup };
    static constexpr QFileDevice::Permissions kDossier{ kFichier | QFileDevice::ExeOwner
                                                        | QFileDevice::ExeGroup };

    // Process-wide mask set once by each entry point, so every file and folder the
    // process creates afterwards, through any library, leaves others out.
    static void masquerAutresPourLeProcessus();
    // Creates the folder and its missing parents, each created one with kDossier;
    // false when the folder does not exist afterwards.
    static bool creerDossier(const QString &APath);
    // Takes every right of other users off an existing file or folder; nothing when it
    // is missing or belongs to another user.
    static void retirerAutres(const QString &APath);
};
