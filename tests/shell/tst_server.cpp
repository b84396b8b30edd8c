// Archives on a server as the windows see them: the "Server…" dialog and the address it builds,
// the password question, avvio.ini naming a server that cannot be reached, the transfer menu item,
// where a server archive's pictures are, and the command line's --trasferisci. No server runs
// here: an address whose socket folder does not exist is one nobody can reach.
#include "app/FileDialogs.h"
#include "app/Messages.h"
#include "app/Modulo1.h"
#include "app/Paths.h"
#include "pictures/Photos.h"
#include "pictures/PictureImport.h"
#include "pictures/cDIBSection.h"
#include "shell/FrmServer.h"
#include "shell/MDIForm1.h"
#include "shell/Startup.h"
#include "store/Archive.h"
#include "store/Server.h"
#include "support/TestMain.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace store::server {
// The store's own asking for a password (Server.cpp), as the engine calls it when it connects.
std::optional<QString> passwordFor(const QString& address, bool ask);
} // namespace store::server

using testsupport::NextModal;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// No server listens in a folder that does not exist.
const QString kUnreachable = QStringLiteral("postgresql://x@%2Fnonexistent/db");
const QString kWithPassword = QStringLiteral("postgresql://x:segreta@%2Fnonexistent/db");

QStringList buttonTexts(QMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) {
        texts << b->text().remove(QLatin1Char('&'));
    }
    texts.sort();
    return texts;
}

QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons()) {
        if (b->text().remove(QLatin1Char('&')) == text) {
            return b;
        }
    }
    return nullptr;
}

// Every text a dialog's line edits and combo boxes hold.
QStringList fieldTexts(const QWidget& dialog)
{
    QStringList texts;
    for (const QLineEdit* e : dialog.findChildren<QLineEdit*>()) {
        texts << e->text();
    }
    for (const QComboBox* c : dialog.findChildren<QComboBox*>()) {
        for (int i = 0; i < c->count(); ++i) {
            texts << c->itemText(i) << c->itemData(i).toString();
        }
    }
    return texts;
}

} // namespace

class TestServer : public QObject {
    Q_OBJECT

  private:
    testsupport::ModalWatchdog m_watchdog;
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    int m_ends = 0;

    static QString text1(const MDIForm1& main) { return main.findChild<QLineEdit*>(QStringLiteral("Text1"))->text(); }

  private slots:
    void initTestCase()
    {
        QVERIFY(shell::installItalianTranslations(*QCoreApplication::instance()));
        MDIForm1::setEndProgram([this] { ++m_ends; });
    }

    void init()
    {
        testsupport::resetShellState();
        m_folder = std::make_unique<testsupport::ProgramFolder>();
        QVERIFY(m_folder->isValid());
        store::Archive::open(m_folder->defaultArchive())
            ->exec(QStringLiteral("INSERT INTO biblio (id, titolo) VALUES (42, 'IL BARONE RAMPANTE')"));
        m_ends = 0;
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_folder.reset();
    }

    // ------------------------------------------------------------ the dialogs

    void serverDialogBuildsTheAddressWithoutAPassword()
    {
        FrmServer filled(nullptr, QStringLiteral("postgresql://anna:segreta@biblio.local:5433/libri?sslmode=require&"
                                                 "connect_timeout=5"));
        QCOMPARE(filled.windowTitle(), QStringLiteral("Archivio sul server"));
        QCOMPARE(filled.TxtServer->text(), QStringLiteral("biblio.local"));
        QCOMPARE(filled.TxtPorta->value(), 5433);
        QCOMPARE(filled.TxtDatabase->text(), QStringLiteral("libri"));
        QCOMPARE(filled.TxtUtente->text(), QStringLiteral("anna"));
        QCOMPARE(filled.CmbConnessione->currentText(), QStringLiteral("richiesta"));
        // The password of the address is nowhere in the dialog, nor in what it gives back.
        for (const QString& text : fieldTexts(filled)) {
            QVERIFY2(!text.contains(QStringLiteral("segreta")), qPrintable(text));
        }
        QCOMPARE(filled.address(),
                 QStringLiteral("postgresql://anna@biblio.local:5433/libri?sslmode=require&connect_timeout=5"));

        // Each protection by its libpq name; the preferred one is libpq's default, left unsaid.
        FrmServer empty;
        QCOMPARE(empty.TxtPorta->value(), 5432);
        QCOMPARE(empty.CmbConnessione->currentText(), QStringLiteral("preferita"));
        QStringList captions;
        for (int i = 0; i < empty.CmbConnessione->count(); ++i) {
            captions << empty.CmbConnessione->itemText(i);
        }
        QCOMPARE(captions, (QStringList{"preferita", "richiesta", "verifica completa", "disattivata"}));
        empty.TxtServer->setText(QStringLiteral(" db.parrocchia.it "));
        empty.TxtDatabase->setText(QStringLiteral("biblioteca"));
        empty.TxtUtente->setText(QStringLiteral("don luigi"));
        QCOMPARE(empty.address(), QStringLiteral("postgresql://don%20luigi@db.parrocchia.it/biblioteca"));
        const QStringList modes{QString(), "sslmode=require", "sslmode=verify-full", "sslmode=disable"};
        for (int i = 0; i < modes.size(); ++i) {
            empty.CmbConnessione->setCurrentIndex(i);
            empty.TxtPorta->setValue(6543);
            const store::server::Parts parts = store::server::partsOf(empty.address());
            QCOMPARE(parts.port, 6543);
            QCOMPARE(parts.host, QStringLiteral("db.parrocchia.it"));
            QCOMPARE(parts.user, QStringLiteral("don luigi"));
            QCOMPARE(QStringLiteral("sslmode=") + parts.sslmode, modes[i].isEmpty() ? "sslmode=" : modes[i]);
        }
        // A protection the list does not name is kept as the address gave it.
        FrmServer other(nullptr, QStringLiteral("postgresql://a@h/d?sslmode=verify-ca"));
        QCOMPARE(other.CmbConnessione->currentText(), QStringLiteral("verify-ca"));
        QCOMPARE(other.address(), QStringLiteral("postgresql://a@h/d?sslmode=verify-ca"));
    }

    void serverDialogNeedsADatabase()
    {
        // OK without a database says so and keeps the dialog open; Annulla gives nothing.
        std::optional<QString> given = QStringLiteral("unchanged");
        NextModal answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<FrmServer*>(modal);
            QVERIFY(dialog);
            dialog->TxtServer->setText(QStringLiteral("server"));
            msg::queueAnswer(msg::Answer::Ok);
            dialog->CmdOK->click();
            QVERIFY(dialog->isVisible());
            dialog->CmdAnnulla->click();
        });
        given = FrmServer::ask(nullptr);
        QVERIFY(answer.answered());
        QVERIFY(!given);
        QCOMPARE(msg::shownTexts(), QStringList{QStringLiteral("Occorre indicare il database dell'archivio!")});
    }

    void theOpenDialogOffersAServer()
    {
        MDIForm1 main; // sets the "Server…" choice while it lives
        dialogs::setRecording(true);
        std::unique_ptr<NextModal> server;
        bool offered = false;
        NextModal files([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("CmdServer"));
            QVERIFY(button);
            offered = button->text() == QStringLiteral("Server…");
            server = std::make_unique<NextModal>([](QWidget* inner) {
                auto* asked = qobject_cast<FrmServer*>(inner);
                QVERIFY(asked);
                asked->TxtServer->setText(QStringLiteral("/nonexistent"));
                asked->TxtDatabase->setText(QStringLiteral("db"));
                asked->TxtUtente->setText(QStringLiteral("x"));
                asked->CmdOK->click();
            });
            button->click();
        });
        QCOMPARE(dialogs::openArchive(&main, paths::archiveFolder(), true), kUnreachable);
        QVERIFY(files.answered());
        QVERIFY(server && server->answered());
        QVERIFY(offered);
        QVERIFY(dialogs::requests().constLast().server);

        // A file is chosen as before, and the dialogs that are not about an archive to open offer
        // no server.
        NextModal plain([](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("CmdServer")));
            dialog->reject();
        });
        QVERIFY_THROWS_EXCEPTION(store::DbError, dialogs::saveArchive(&main, paths::archiveFolder()));
        QVERIFY(plain.answered());
        QVERIFY(!dialogs::requests().constLast().server);
    }

    void thePasswordIsAskedOnTheScreenThread()
    {
        MDIForm1 main; // installs the question
        store::server::forgetPasswords();
        const QString address = QStringLiteral("postgresql://anna@biblio.local/libri");
        QString label;
        bool hidden = false;
        NextModal typed([&](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            QVERIFY(dialog);
            label = dialog->labelText();
            hidden = dialog->textEchoMode() == QLineEdit::Password;
            QCOMPARE(dialog->okButtonText().remove(QLatin1Char('&')), QStringLiteral("OK"));
            QCOMPARE(dialog->cancelButtonText().remove(QLatin1Char('&')), QStringLiteral("Annulla"));
            dialog->setTextValue(QStringLiteral("s3greta"));
            dialog->accept();
        });
        // Asked from a worker thread, as an archive opened in the background would ask.
        std::optional<QString> answer;
        QThread* worker = QThread::create([&] { answer = store::server::passwordFor(address, true); });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        delete worker;
        QVERIFY(typed.answered());
        QCOMPARE(label, QStringLiteral("Password per ") + address);
        QVERIFY(hidden);
        QCOMPARE(answer, std::optional<QString>(QStringLiteral("s3greta")));
        // Once per run: the second connection is not asked again.
        QCOMPARE(store::server::passwordFor(address, true), std::optional<QString>(QStringLiteral("s3greta")));
        // Annulla gives no password; and nothing was written to avvio.ini or the settings.
        store::server::forgetPasswords();
        NextModal cancelled([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        QVERIFY(!store::server::passwordFor(address, true));
        QVERIFY(cancelled.answered());
        for (const QString& file : {paths::startupFilePath(), paths::settings()->fileName()}) {
            QVERIFY(!readFile(file).contains("s3greta"));
        }
    }

    // ------------------------------------------------------------ start-up

    void anUnreachableServerAtTheStartOffersTryAgain()
    {
        // avvio.ini names a server nobody can reach, with a password written in by hand.
        QVERIFY(writeFile(paths::startupFilePath(), kWithPassword.toUtf8() + "\r\n"));
        MDIForm1 main;
        main.show();
        QStringList seen;
        QStringList buttons;
        std::unique_ptr<NextModal> second;
        NextModal first([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            seen << box->text();
            buttons = buttonTexts(box);
            // Riprova: the same question again, then the choice of another archive.
            second = std::make_unique<NextModal>([&](QWidget* again) {
                auto* box2 = qobject_cast<QMessageBox*>(again);
                QVERIFY(box2);
                seen << box2->text();
                dialogs::queueChoice(m_folder->defaultArchive());
                buttonNamed(box2, QStringLiteral("Apri Archivio"))->click();
            });
            buttonNamed(box, QStringLiteral("Riprova"))->click();
        });
        main.MDIForm_Load();
        QVERIFY(first.answered());
        QVERIFY(second && second->answered());
        QCOMPARE(buttons, (QStringList{"Apri Archivio", "Esci", "Riprova"}));
        QCOMPARE(seen.size(), 2);
        for (const QString& text : seen) {
            QVERIFY2(text.contains(store::server::serverName(kUnreachable)), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("segreta")), qPrintable(text));
        }
        // The program goes on with the archive chosen.
        QVERIFY(main.booksWindow());
        QCOMPARE(text1(main), m_folder->defaultArchive());
        QCOMPARE(readFile(paths::startupFilePath()), m_folder->defaultArchive().toUtf8() + "\r\n");
        QCOMPARE(m_ends, 0);
    }

    void givingUpOnAnUnreachableServer()
    {
        // At the start, Esci goes through the quit guard.
        QVERIFY(writeFile(paths::startupFilePath(), kUnreachable.toUtf8() + "\r\n"));
        {
            MDIForm1 main;
            main.show();
            NextModal quit([](QWidget* modal) {
                msg::queueAnswer(msg::Answer::Yes); // "Si vuole uscire dal programma?"
                buttonNamed(qobject_cast<QMessageBox*>(modal), QStringLiteral("Esci"))->click();
            });
            main.MDIForm_Load();
            QVERIFY(quit.answered());
            QCOMPARE(m_ends, 1);
            QVERIFY(!main.booksWindow());
        }
        // From "Apri Archivio" the third button is Annulla, back to the archive that was open;
        // the address chosen was kept in avvio.ini without its password until then.
        QVERIFY(writeFile(paths::startupFilePath(), m_folder->defaultArchive().toUtf8() + "\r\n"));
        MDIForm1 main;
        main.show();
        main.MDIForm_Load();
        QVERIFY(main.booksWindow());
        msg::shownTexts().clear();
        QByteArray keptWhileAsking;
        QStringList buttons;
        NextModal cancel([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            keptWhileAsking = readFile(paths::startupFilePath());
            buttons = buttonTexts(box);
            buttonNamed(box, QStringLiteral("Annulla"))->click();
        });
        dialogs::queueChoice(kWithPassword);
        main.MnuFileApri_Click();
        QVERIFY(cancel.answered());
        QCOMPARE(keptWhileAsking, kUnreachable.toUtf8() + "\r\n");
        QCOMPARE(buttons, (QStringList{"Annulla", "Apri Archivio", "Riprova"}));
        QVERIFY(main.booksWindow());
        QCOMPARE(text1(main), m_folder->defaultArchive());
        QCOMPARE(Modulo1::PercorsoArchivio, m_folder->defaultArchive());
        QCOMPARE(readFile(paths::startupFilePath()), m_folder->defaultArchive().toUtf8() + "\r\n");
    }

    // ------------------------------------------------------------ menu

    void theTransferMenuItem()
    {
        MDIForm1 main;
        auto* item = main.findChild<QAction*>(QStringLiteral("MnuOpzioniTrasferisci"));
        QVERIFY(item);
        QCOMPARE(item->text().remove(QLatin1Char('&')), QStringLiteral("Trasferisci sul server…"));
        QVERIFY(!item->isEnabled()); // no archive open yet
        main.show();
        main.MDIForm_Load();
        QVERIFY(item->isEnabled());

        // Annulla in the server dialog: nothing happens.
        NextModal cancel([](QWidget* modal) { qobject_cast<FrmServer*>(modal)->CmdAnnulla->click(); });
        item->trigger();
        QVERIFY(cancel.answered());
        QCOMPARE(msg::shownTexts(), QStringList());

        // A server that cannot be reached: the question, then the failure; no offer to open it,
        // and avvio.ini still names the file.
        NextModal target([](QWidget* modal) {
            auto* dialog = qobject_cast<FrmServer*>(modal);
            dialog->TxtServer->setText(QStringLiteral("/nonexistent"));
            dialog->TxtDatabase->setText(QStringLiteral("db"));
            dialog->TxtUtente->setText(QStringLiteral("x"));
            dialog->CmdOK->click();
        });
        msg::queueAnswer(msg::Answer::Yes);
        msg::queueAnswer(msg::Answer::Ok);
        item->trigger();
        QVERIFY(target.answered());
        QCOMPARE(msg::shownTexts().size(), 2);
        QCOMPARE(msg::shownTexts().at(0),
                 QStringLiteral("L'archivio «%1» sarà copiato nel database /nonexistent:5432/db, che deve essere "
                                "vuoto. Continuare?")
                     .arg(m_folder->defaultArchive()));
        QVERIFY(!msg::shownTexts().at(1).startsWith(QStringLiteral("Trasferimento completato")));
        QCOMPARE(readFile(paths::startupFilePath()), m_folder->defaultArchive().toUtf8() + "\r\n");
        QVERIFY(main.booksWindow());
    }

    // ------------------------------------------------------------ pictures

    void picturesOfAServerArchiveLiveInTheSharedFolder()
    {
        // An archive file: photos beside the program, the plan beside the archive.
        Modulo1::PercorsoArchivio = m_folder->defaultArchive();
        Modulo1::CartellaArchivio = paths::archiveFolder() + QLatin1Char('/');
        Modulo1::FileArchivio = QStringLiteral("archivio.mdb");
        QCOMPARE(pictures::photoFile(42), paths::join(paths::join(paths::programFolder(), "foto"), "42.jpg"));
        QCOMPARE(pictures::planOfOpenArchive(), paths::archiveFolder() + QStringLiteral("/piantaarchivio.jpg"));

        // A server archive with no shared folder, or one this desk cannot reach: no pictures.
        Modulo1::PercorsoArchivio = QStringLiteral("postgresql://x@server/libri:2024");
        Modulo1::CartellaArchivio.clear();
        Modulo1::FileArchivio = QStringLiteral("libri:2024");
        QCOMPARE(pictures::photoFolder(), QString());
        QCOMPARE(pictures::photoFile(42), QString());
        QCOMPARE(pictures::planOfOpenArchive(), QString());
        paths::settings()->setValue(QLatin1String(pictures::kServerPictureFolderKey),
                                    m_folder->filePath(QStringLiteral("non_montata")));
        QCOMPARE(pictures::photoFile(42), QString());
        QCOMPARE(pictures::planOfOpenArchive(), QString());

        // The shared folder: photos in its foto/, the plan named after the database.
        QTemporaryDir shared;
        paths::settings()->setValue(QLatin1String(pictures::kServerPictureFolderKey), shared.path());
        QCOMPARE(pictures::serverPictureFolder(), shared.path());
        QCOMPARE(pictures::photoFile(42), shared.path() + QStringLiteral("/foto/42.jpg"));
        QCOMPARE(pictures::planOfOpenArchive(), shared.path() + QStringLiteral("/piantalibri_2024.jpg"));

        // Inserting a photo with no folder to put it in says why, and writes nothing.
        paths::settings()->remove(QLatin1String(pictures::kServerPictureFolderKey));
        Modulo1::IdLibroCorrente = 42;
        std::unique_ptr<pictures::cDIBSection> buffer;
        msg::queueAnswer(msg::Answer::Ok);
        QVERIFY(!pictures::storePicture(m_folder->filePath(QStringLiteral("qualsiasi.jpg")),
                                        pictures::ImportTarget::Photo, buffer));
        QCOMPARE(msg::shownTexts().size(), 1);
        QVERIFY(msg::shownTexts().constFirst().contains(QStringLiteral("CartellaImmagini")));
    }

    // ------------------------------------------------------------ command line

    void commandLineTransfer()
    {
        const auto carteo = [](const QStringList& arguments, QString* err = nullptr) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
            environment.remove(QStringLiteral("DISPLAY"));
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(CARTEO_PROGRAM), arguments);
            if (!process.waitForFinished(60000)) {
                process.kill();
                return -1;
            }
            if (err) {
                *err = QString::fromLocal8Bit(process.readAllStandardError());
            }
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        const QString file = m_folder->defaultArchive();
        const QString missing = m_folder->filePath(QStringLiteral("manca.mdb"));
        const QString trasferisci = QStringLiteral("--trasferisci");
        // Not understood: 2 and how to write it.
        const QList<QStringList> wrong{{trasferisci, file},
                                       {trasferisci, file, missing},
                                       {trasferisci, kUnreachable, kUnreachable},
                                       {trasferisci, file, kUnreachable, QStringLiteral("--archivio"), file},
                                       {trasferisci, file, kUnreachable, QStringLiteral("--esporta"), missing},
                                       {trasferisci, file, kUnreachable, missing}};
        for (const QStringList& arguments : wrong) {
            QString err;
            QCOMPARE(carteo(arguments, &err), 2);
            QVERIFY2(err.contains(QStringLiteral("carteo --trasferisci FILE.mdb postgresql://")), qPrintable(err));
        }
        // A file that is not there: 1, named, and nothing else tried.
        QString err;
        QCOMPARE(carteo({trasferisci, missing, kUnreachable}, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("L'archivio %1 non esiste.").arg(missing)), qPrintable(err));
        // A copy home never replaces a file that is there.
        const QByteArray before = readFile(file);
        QCOMPARE(carteo({trasferisci, kWithPassword, file}, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("esiste già")), qPrintable(err));
        QCOMPARE(readFile(file), before);
        // A server nobody can reach: 1 with a message, and no password in it.
        QCOMPARE(carteo({trasferisci, file, kWithPassword}, &err), 1);
        QVERIFY(err.startsWith(QStringLiteral("carteo: ")));
        QVERIFY2(!err.contains(QStringLiteral("segreta")), qPrintable(err));
        QCOMPARE(readFile(file), before);
    }
};

CARTEO_TEST_MAIN(TestServer)
#include "tst_server.moc"
