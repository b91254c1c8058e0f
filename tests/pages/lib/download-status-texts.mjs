// The status page's texts as the product defines them, typed here apart from the page.
export const DOWNLOAD_STATUS_TEXTS = {
  en: { started: 'Downloading…', finished: 'Downloaded to Downloads', failed: 'Download failed. Please try again.', reveal: 'Show in folder' },
  de: { started: 'Wird heruntergeladen…', finished: 'Im Ordner Downloads gespeichert', failed: 'Download fehlgeschlagen. Bitte erneut versuchen.', reveal: 'Im Ordner anzeigen' },
  fr: { started: 'Téléchargement en cours…', finished: 'Enregistré dans Téléchargements', failed: 'Échec du téléchargement. Réessayez.', reveal: 'Afficher dans le dossier' },
  es: { started: 'Descargando…', finished: 'Guardado en Descargas', failed: 'Error de descarga. Inténtalo de nuevo.', reveal: 'Mostrar en la carpeta' },
  it: { started: 'Download in corso…', finished: 'Salvato in Download', failed: 'Download non riuscito. Riprova.', reveal: 'Mostra nella cartella' },
  ru: { started: 'Скачивание…', finished: 'Сохранено в папке загрузок', failed: 'Не удалось скачать. Повторите попытку.', reveal: 'Показать в папке' },
};
