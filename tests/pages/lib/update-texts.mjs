// What the update prompt must show, per language, kept apart from ui/update.js
// so that a changed or garbled text there is noticed.
export const UPDATE_TEXTS = {
  en: {
    title: 'Update available',
    message: 'Version {new} is available. You have {old}.',
    instruction: 'Open the download page, then run the installer to update Talverin.',
    later: 'Later',
    download: 'Open downloads',
    error: 'Could not open the download page. Please try again.',
  },
  de: {
    title: 'Update verfügbar',
    message: 'Version {new} ist verfügbar. Installiert ist {old}.',
    instruction: 'Öffne die Downloadseite und führe das Installationsprogramm aus, um Talverin zu aktualisieren.',
    later: 'Später',
    download: 'Downloads öffnen',
    error: 'Die Downloadseite konnte nicht geöffnet werden. Bitte erneut versuchen.',
  },
  fr: {
    title: 'Mise à jour disponible',
    message: 'La version {new} est disponible. Vous utilisez {old}.',
    instruction:
      'Ouvrez la page de téléchargement, puis lancez le programme d\u2019installation pour mettre à jour Talverin.',
    later: 'Plus tard',
    download: 'Ouvrir les téléchargements',
    error: 'Impossible d\u2019ouvrir la page de téléchargement. Réessayez.',
  },
  es: {
    title: 'Actualización disponible',
    message: 'La versión {new} está disponible. Tienes la {old}.',
    instruction: 'Abre la página de descargas y ejecuta el instalador para actualizar Talverin.',
    later: 'Más tarde',
    download: 'Abrir descargas',
    error: 'No se pudo abrir la página de descargas. Inténtalo de nuevo.',
  },
  it: {
    title: 'Aggiornamento disponibile',
    message: 'È disponibile la versione {new}. Hai la {old}.',
    instruction: 'Apri la pagina dei download, poi esegui il programma di installazione per aggiornare Talverin.',
    later: 'Più tardi',
    download: 'Apri download',
    error: 'Impossibile aprire la pagina dei download. Riprova.',
  },
  ru: {
    title: 'Доступно обновление',
    message: 'Доступна версия {new}. У вас установлена {old}.',
    instruction: 'Откройте страницу загрузок и запустите установщик, чтобы обновить Talverin.',
    later: 'Позже',
    download: 'Открыть загрузки',
    error: 'Не удалось открыть страницу загрузок. Повторите попытку.',
  },
};
