// Launcher texts, one set per language code. Plain text only: app.js writes them
// with textContent. The retry texts name the service's host, filled in by the build.
window.TALVERIN_TRANSLATIONS = {
  en: {
    eyebrow: "YOUR COMMUNITY, CLOSER",
    intro: "Your conversations. Your people. A place to stay connected.",
    hint: "Sign in with your existing Talverin account. An internet connection is required.",
    desktop: "Desktop",
    connect: "Open Talverin",
    connecting: "Connecting to Talverin…",
    retry: "If Talverin does not load, check your internet connection and try again. You can also visit @SERVICE_HOST@ in your browser.",
    error: "Could not open Talverin. Please try again.",
    native: "Open this launcher in the Talverin desktop app."
  },
  de: {
    eyebrow: "DEINE GEMEINSCHAFT, NÄHER",
    intro: "Deine Gespräche. Deine Menschen. Ein Ort, um verbunden zu bleiben.",
    hint: "Melde dich mit deinem bestehenden Talverin-Konto an. Eine Internetverbindung ist erforderlich.",
    desktop: "Desktop",
    connect: "Talverin öffnen",
    connecting: "Verbindung zu Talverin wird hergestellt…",
    retry: "Wenn Talverin nicht lädt, prüfe deine Internetverbindung und versuche es erneut. Du kannst @SERVICE_HOST@ auch in deinem Browser öffnen.",
    error: "Talverin konnte nicht geöffnet werden. Bitte versuche es erneut.",
    native: "Öffne diese Startseite in der Talverin-Desktop-App."
  },
  fr: {
    eyebrow: "VOTRE COMMUNAUTÉ, PLUS PROCHE",
    intro: "Vos conversations. Vos proches. Un lieu pour garder le contact.",
    hint: "Connectez-vous avec votre compte Talverin existant. Une connexion Internet est nécessaire.",
    desktop: "Bureau",
    connect: "Ouvrir Talverin",
    connecting: "Connexion à Talverin…",
    retry: "Si Talverin ne se charge pas, vérifiez votre connexion Internet et réessayez. Vous pouvez aussi ouvrir @SERVICE_HOST@ dans votre navigateur.",
    error: "Impossible d’ouvrir Talverin. Veuillez réessayer.",
    native: "Ouvrez cet écran dans l’application de bureau Talverin."
  },
  es: {
    eyebrow: "TU COMUNIDAD, MÁS CERCA",
    intro: "Tus conversaciones. Tu gente. Un lugar para seguir en contacto.",
    hint: "Inicia sesión con tu cuenta de Talverin. Se necesita conexión a Internet.",
    desktop: "Escritorio",
    connect: "Abrir Talverin",
    connecting: "Conectando con Talverin…",
    retry: "Si Talverin no carga, comprueba tu conexión a Internet e inténtalo de nuevo. También puedes abrir @SERVICE_HOST@ en tu navegador.",
    error: "No se pudo abrir Talverin. Inténtalo de nuevo.",
    native: "Abre esta pantalla en la aplicación de escritorio Talverin."
  },
  it: {
    eyebrow: "LA TUA COMUNITÀ, PIÙ VICINA",
    intro: "Le tue conversazioni. Le tue persone. Un luogo per restare in contatto.",
    hint: "Accedi con il tuo account Talverin esistente. È necessaria una connessione Internet.",
    desktop: "Desktop",
    connect: "Apri Talverin",
    connecting: "Connessione a Talverin…",
    retry: "Se Talverin non si carica, controlla la connessione Internet e riprova. Puoi anche aprire @SERVICE_HOST@ nel browser.",
    error: "Impossibile aprire Talverin. Riprova.",
    native: "Apri questa schermata nell’app desktop Talverin."
  },
  ru: {
    eyebrow: "ВАШЕ СООБЩЕСТВО СТАЛО БЛИЖЕ",
    intro: "Ваши разговоры. Ваши близкие. Место, где можно оставаться на связи.",
    hint: "Войдите с существующей учётной записью Talverin. Требуется подключение к Интернету.",
    desktop: "Для компьютера",
    connect: "Открыть Talverin",
    connecting: "Подключение к Talverin…",
    retry: "Если Talverin не загружается, проверьте подключение к Интернету и повторите попытку. Вы также можете открыть @SERVICE_HOST@ в браузере.",
    error: "Не удалось открыть Talverin. Повторите попытку.",
    native: "Откройте этот экран в приложении Talverin для компьютера."
  }
};
