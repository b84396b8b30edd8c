// Archives on a server as the windows see them: the "Server…" dialog and the address it builds,
// the password question, avvio.ini naming a server that cannot be reached, the transfer menu item,
// where a server archive's pictures are, and the command line's --trasferisci: an address whose
// socket folder does not exist is one nobody can reach. On the test server (the "_server" run),
// the same windows to the end: the program started on a server archive, the transfer, the copy
// home, the maintenance and a new archive made on a server.
#include "app/ChildWindows.h"
#include "app/FileDialogs.h"
#include "app/Messages.h"
#include "app/Modulo1.h"
#include "app/Paths.h"
#include "books/FrmBiblio.h"
#include "pictures/Photos.h"
#include "pictures/PictureImport.h"
#include "pictures/cDIBSection.h"
#include "shell/FrmServer.h"
#include "shell/MDIForm1.h"
#include "shell/Startup.h"
#include "store/Archive.h"
#include "store/Server.h"
#include "support/ServerSupport.h"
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

    QStringList m_databases;

    // An empty database on the test server, dropped at the test's end.
    QString emptyDatabase()
    {
        static int count = 0;
        const QString name = QStringLiteral("vuoto_%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
        QString error;
        const QString address = testsupport::pg::createDatabase(testsupport::serverAddress(), name, &error);
        if (address.isEmpty()) {
            throw std::runtime_error("the test server cannot make a database: " + error.toStdString());
        }
        m_databases << name;
        return address;
    }
    // An archive made in an empty database of the test server, holding `populateSql`.
    QString archiveOnServer(const QString& populateSql)
    {
        const QString address = emptyDatabase();
        store::Archive::create(address);
        store::Archive::open(address)->exec(populateSql);
        return address;
    }
    // The program started on `archive`, as avvio.ini names it.
    static std::unique_ptr<MDIForm1> startOn(const QString& archive)
    {
        paths::writeStartupFile(archive);
        auto main = std::make_unique<MDIForm1>();
        main->show();
        main->MDIForm_Load();
        return main;
    }
    static QString shownTitle(const MDIForm1& main)
    {
        return main.booksWindow() ? main.booksWindow()->findChild<QLineEdit*>(QStringLiteral("TxtFields_0"))->text()
                                  : QString();
    }
    // The server dialog filled in with the parts of `address`, and confirmed.
    static void fillIn(QWidget* modal, const QString& address)
    {
        auto* dialog = qobject_cast<FrmServer*>(modal);
        QVERIFY(dialog);
        const store::server::Parts parts = store::server::partsOf(address);
        dialog->TxtServer->setText(parts.host);
        if (parts.port > 0) {
            dialog->TxtPorta->setValue(parts.port);
        }
        dialog->TxtDatabase->setText(parts.database);
        dialog->TxtUtente->setText(parts.user);
        dialog->CmdOK->click();
    }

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
        for (const QString& name : std::as_const(m_databases)) {
            testsupport::pg::dropDatabase(testsupport::serverAddress(), name);
        }
        m_databases.clear();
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

    // ------------------------------------------------------------ on the test server

    void aServerArchiveOpensAtTheStartUnderItsAddressAlone()
    {
        if (!testsupport::onServer()) {
            QSKIP("nessun server di prova: CARTEO_TEST_SERVER non è impostato");
        }
        const QString address =
            archiveOnServer(QStringLiteral("INSERT INTO biblio (id, titolo) VALUES (7, 'LA LUNA E I FALÒ')"));
        // avvio.ini written by hand with a password in it (the test server takes any).
        store::server::Parts parts = store::server::partsOf(address);
        const QString withPassword =
            QString(address).replace(QStringLiteral("postgresql://") + parts.user + QLatin1Char('@'),
                                     QStringLiteral("postgresql://") + parts.user + QStringLiteral(":segreta@"));
        QVERIFY(withPassword.contains(QStringLiteral(":segreta@")));
        const auto main = startOn(withPassword);
        QCOMPARE(msg::shownTexts(), QStringList());
        QCOMPARE(text1(*main), store::server::shown(address));
        QVERIFY(!text1(*main).contains(QStringLiteral("segreta")));
        QVERIFY(!main->windowTitle().contains(QStringLiteral("segreta")));
        QCOMPARE(shownTitle(*main), QStringLiteral("LA LUNA E I FALÒ"));
        // Only an archive file goes to a server.
        QVERIFY(!main->findChild<QAction*>(QStringLiteral("MnuOpzioniTrasferisci"))->isEnabled());
    }

    void theTransferToAServerGoesToTheEndAndOpensTheCopy()
    {
        if (!testsupport::onServer()) {
            QSKIP("nessun server di prova: CARTEO_TEST_SERVER non è impostato");
        }
        const auto main = startOn(m_folder->defaultArchive());
        QCOMPARE(shownTitle(*main), QStringLiteral("IL BARONE RAMPANTE"));
        const QString target = emptyDatabase();
        NextModal dialog([&](QWidget* modal) { fillIn(modal, target); });
        msg::queueAnswer(msg::Answer::Yes); // into that database, which must be empty?
        msg::queueAnswer(msg::Answer::Ok);  // the counts
        msg::queueAnswer(msg::Answer::Yes); // open it now?
        main->findChild<QAction*>(QStringLiteral("MnuOpzioniTrasferisci"))->trigger();
        QVERIFY(dialog.answered());
        QCOMPARE(msg::shownTexts().size(), 3);
        QCOMPARE(msg::shownTexts().at(1),
                 QStringLiteral("Trasferimento completato: 1 libri, 0 autori, 0 editori, 0 prestiti."));
        QCOMPARE(msg::shownTexts().at(2), QStringLiteral("Aprire ora l'archivio sul server?"));
        // The program now works on the server, and starts there next time.
        QVERIFY(store::server::isAddress(Modulo1::PercorsoArchivio));
        QCOMPARE(store::server::partsOf(Modulo1::PercorsoArchivio).database, store::server::partsOf(target).database);
        QCOMPARE(text1(*main), store::server::shown(Modulo1::PercorsoArchivio));
        QCOMPARE(readFile(paths::startupFilePath()), Modulo1::PercorsoArchivio.toUtf8() + "\r\n");
        QCOMPARE(shownTitle(*main), QStringLiteral("IL BARONE RAMPANTE"));
        QCOMPARE(testsupport::pg::scalar(target, QStringLiteral("SELECT titolo FROM biblio WHERE id = 42")).toString(),
                 QStringLiteral("IL BARONE RAMPANTE"));
    }

    void aCopyOfAServerArchiveIsANewFile()
    {
        if (!testsupport::onServer()) {
            QSKIP("nessun server di prova: CARTEO_TEST_SERVER non è impostato");
        }
        const QString address = archiveOnServer(
            QStringLiteral("INSERT INTO biblio (id, titolo) VALUES (7, 'LA LUNA E I FALÒ'), (8, 'LA CASA IN COLLINA');"
                           "INSERT INTO autore (ID_autore, nome) VALUES (3, 'CESARE PAVESE');"
                           "INSERT INTO autbiblio (ID_biblio, ID_autore) VALUES (7, 3), (8, 3);"));
        const auto main = startOn(address);
        const QString copy = m_folder->filePath(QStringLiteral("a casa.mdb"));
        dialogs::queueChoice(copy);
        msg::queueAnswer(msg::Answer::Ok);
        main->findChild<QAction*>(QStringLiteral("MnuOpzioniCopia"))->trigger();
        QCOMPARE(msg::shownTexts(), QStringList{QStringLiteral("Operazione completata!")});
        QCOMPARE(testsupport::rowCount(copy, QStringLiteral("biblio")), 2);
        QCOMPARE(testsupport::scalar(
                     copy, QStringLiteral("SELECT group_concat(ID_biblio) FROM autbiblio WHERE ID_autore = 3"))
                     .toString(),
                 QStringLiteral("7,8"));
        // A copy never replaces a file that is there.
        const QByteArray before = readFile(copy);
        dialogs::queueChoice(copy);
        msg::queueAnswer(msg::Answer::Ok);
        main->findChild<QAction*>(QStringLiteral("MnuOpzioniCopia"))->trigger();
        QCOMPARE(msg::shownTexts().size(), 2);
        QVERIFY2(msg::shownTexts().at(1).contains(QStringLiteral("esiste già")), qPrintable(msg::shownTexts().at(1)));
        QCOMPARE(readFile(copy), before);
    }

    void repairOnAServerRunsItsMaintenanceAndSaysSo()
    {
        if (!testsupport::onServer()) {
            QSKIP("nessun server di prova: CARTEO_TEST_SERVER non è impostato");
        }
        const QString address =
            archiveOnServer(QStringLiteral("INSERT INTO biblio (id, titolo) VALUES (7, 'LA LUNA E I FALÒ')"));
        const auto main = startOn(address);
        QCOMPARE(shownTitle(*main), QStringLiteral("LA LUNA E I FALÒ"));
        QAction* repair = main->findChild<QAction*>(QStringLiteral("MnuOpzioniRipara"));
        QVERIFY(repair);

        // Another desk has the archive open: nothing is done, and the user is told why.
        {
            auto otherDesk =
                store::Archive::open(testsupport::pg::withDatabase(address, store::server::partsOf(address).database));
            store::Statement hold = otherDesk->prepare(QStringLiteral("SELECT count(*) FROM biblio"));
            QVERIFY(hold.step());
            msg::queueAnswer(msg::Answer::Yes);
            msg::queueAnswer(msg::Answer::Ok);
            repair->trigger();
            QCOMPARE(msg::shownTexts().size(), 2);
            QCOMPARE(msg::shownTexts().at(0),
                     QStringLiteral("Controllare e fare la manutenzione dell'archivio sul server %1?")
                         .arg(store::server::serverName(address)));
            QCOMPARE(msg::shownTexts().at(1), QStringLiteral("Occorre chiudere tutte le finestre e riprovare!"));
        }
        // Nor while this program's own books window has it open, as with an archive file.
        msg::shownTexts().clear();
        msg::queueAnswer(msg::Answer::Yes);
        msg::queueAnswer(msg::Answer::Ok);
        repair->trigger();
        QCOMPARE(msg::shownTexts().value(1), QStringLiteral("Occorre chiudere tutte le finestre e riprovare!"));

        // The windows closed: the server's checks and maintenance run, and the user is told what
        // was done.
        QVERIFY(childwindows::close(childwindows::Kind::Books));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!main->booksWindow());
        msg::shownTexts().clear();
        msg::queueAnswer(msg::Answer::Yes);
        msg::queueAnswer(msg::Answer::Ok);
        repair->trigger();
        QCOMPARE(msg::shownTexts().size(), 2);
        QVERIFY2(msg::shownTexts().at(1).startsWith(QStringLiteral("Controllo e manutenzione sul server completati:")),
                 qPrintable(msg::shownTexts().at(1)));
        QVERIFY2(msg::shownTexts().at(1).contains(QStringLiteral("1")), qPrintable(msg::shownTexts().at(1)));
        QCOMPARE(testsupport::pg::scalar(address, QStringLiteral("SELECT count(*) FROM biblio")).toLongLong(), 1);
    }

    void aNewArchiveOnAServerIsMadeInAnEmptyDatabaseOnly()
    {
        if (!testsupport::onServer()) {
            QSKIP("nessun server di prova: CARTEO_TEST_SERVER non è impostato");
        }
        const auto main = startOn(m_folder->defaultArchive());
        QAction* create = main->findChild<QAction*>(QStringLiteral("MnuFileNew"));
        QVERIFY(create);
        const QString target = emptyDatabase();
        dialogs::queueChoice(target);
        create->trigger();
        QCOMPARE(msg::shownTexts(), QStringList());
        QCOMPARE(Modulo1::PercorsoArchivio, target);
        QCOMPARE(text1(*main), store::server::shown(target));
        QCOMPARE(testsupport::pg::scalar(target, QStringLiteral("SELECT count(*) FROM biblio")).toLongLong(), 0);
        QCOMPARE(testsupport::pg::scalar(target, QStringLiteral("SELECT valore FROM carteo WHERE chiave = 'versione'"))
                     .toString()
                     .isEmpty(),
                 false);

        // A database that holds anything is never made over: the user is told, and it stays as it was.
        const QString used = emptyDatabase();
        QCOMPARE(testsupport::pg::run(
                     used, QStringLiteral("CREATE TABLE registro (riga text); INSERT INTO registro VALUES ('mio')")),
                 QString());
        const QByteArray before = testsupport::pg::fingerprint(used);
        dialogs::queueChoice(used);
        msg::queueAnswer(msg::Answer::Ok);
        create->trigger();
        QCOMPARE(msg::shownTexts().size(), 1);
        QCOMPARE(testsupport::pg::fingerprint(used), before);
        QCOMPARE(Modulo1::PercorsoArchivio, target);
    }

    void commandLineTransferToAServerAndBack()
    {
        if (!testsupport::onServer()) {
            QSKIP("nessun server di prova: CARTEO_TEST_SERVER non è impostato");
        }
        const auto carteo = [](const QStringList& arguments, QString* err) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            environment.remove(QStringLiteral("DISPLAY"));
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(CARTEO_PROGRAM), arguments);
            if (!process.waitForFinished(120000)) {
                process.kill();
                return -1;
            }
            *err = QString::fromLocal8Bit(process.readAllStandardError());
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        const QString target = emptyDatabase();
        QString err;
        QCOMPARE(carteo({QStringLiteral("--trasferisci"), m_folder->defaultArchive(), target}, &err), 0);
        QCOMPARE(testsupport::pg::scalar(target, QStringLiteral("SELECT titolo FROM biblio WHERE id = 42")).toString(),
                 QStringLiteral("IL BARONE RAMPANTE"));
        // Into the same database again: refused, as it is no longer empty.
        QCOMPARE(carteo({QStringLiteral("--trasferisci"), m_folder->defaultArchive(), target}, &err), 1);
        QVERIFY2(err.startsWith(QStringLiteral("carteo: ")), qPrintable(err));
        // And home again, into a new file.
        const QString home = m_folder->filePath(QStringLiteral("ritorno.mdb"));
        QCOMPARE(carteo({QStringLiteral("--trasferisci"), target, home}, &err), 0);
        QCOMPARE(testsupport::scalar(home, QStringLiteral("SELECT titolo FROM biblio WHERE id = 42")).toString(),
                 QStringLiteral("IL BARONE RAMPANTE"));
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
