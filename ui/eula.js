// The licence agreement shown in the About window: the text of EULA.txt, unchanged.
window.TALVERIN_EULA = `TALVERIN MARINDEL EDITION – END USER LICENCE AGREEMENT
Desktop application: Talverin Marindel Edition, the desktop client for the Talverin chat service
Licensor: Ostravane, https://ostravane.de

Hinweis: Die deutsche Fassung dieses Vertrags folgt weiter unten. / Note: The German version of this agreement follows below.

By installing, copying or using Talverin Marindel Edition (“the Software”) you accept this agreement. If you do not accept it, do not install the Software, and remove every copy of it that you have made.

1. What this agreement covers
This agreement governs your use of the Software, the desktop client that shows the Talverin chat service in a window of its own, together with its updates and the documents supplied with it. Your use of the chat service itself is governed by the service’s own terms.

2. Licence
Ostravane grants you a free, non-exclusive and non-transferable licence, which may be ended under section 8, to install the Software on devices that you own or control and to use it for private and business purposes.

3. What you may not do
Unless the law expressly allows it, you may not:
- sell, rent or lend the Software, or pass copies of it on for payment;
- modify, translate, decompile or disassemble the Software, or reverse engineer it;
- remove or change copyright notices, trade marks or other marks of ownership;
- use the Software to break the law or to disturb the chat service or its users;
- get around the technical safeguards of the Software or of the chat service.

4. Ownership
The Software is licensed to you, not sold. All rights in the Software, including copyright and trade marks, remain with Ostravane and its licensors. Every right that this agreement does not expressly grant you is reserved.

5. Internet connection and availability of the service
The Software needs a working internet connection and shows what the chat service delivers. Ostravane does not warrant that the service is available at all times, complete or free of interruptions, or that it keeps working with the Software.

6. No warranty
As far as the law allows, the Software is provided free of charge, “as is” and without any express or implied warranty, including fitness for a particular purpose. The statutory rights of consumers remain unaffected.

7. Liability
Ostravane is liable without limit for intent and gross negligence and for injury to life, body or health. For slight negligence it is liable only for breaches of essential duties, and only up to the typical, foreseeable damage. Any further liability is excluded.

8. Ending the agreement
This agreement runs for an indefinite period. It ends by itself when you breach it, and you may end it at any time by removing the Software. When it ends, you must stop using the Software and delete every copy of it.

9. Governing law
This agreement is governed by the law of the Federal Republic of Germany, excluding the UN Convention on Contracts for the International Sale of Goods. Mandatory consumer protection rules of the country in which you live remain unaffected.

10. Contact and support
Questions about this agreement or the Software can be sent to Ostravane through its contact page: https://ostravane.de/site/contact


======================================================================

TALVERIN MARINDEL EDITION – ENDBENUTZER-LIZENZVERTRAG
Desktop-Anwendung: Talverin Marindel Edition, der Desktop-Client für den Chatdienst Talverin
Lizenzgeber: Ostravane, https://ostravane.de

Mit der Installation, dem Kopieren oder der Nutzung von Talverin Marindel Edition („die Software“) nimmst du diesen Vertrag an. Wenn du ihn nicht annimmst, installiere die Software nicht und entferne jede Kopie, die du angelegt hast.

1. Gegenstand dieses Vertrags
Dieser Vertrag regelt die Nutzung der Software, des Desktop-Clients, der den Chatdienst Talverin in einem eigenen Fenster zeigt, samt ihren Updates und den mitgelieferten Unterlagen. Für die Nutzung des Chatdienstes selbst gelten dessen eigene Bedingungen.

2. Lizenz
Ostravane räumt dir eine kostenlose, nicht ausschließliche und nicht übertragbare Lizenz ein, die nach Abschnitt 8 enden kann, die Software auf Geräten zu installieren, die dir gehören oder über die du verfügst, und sie privat und geschäftlich zu nutzen.

3. Was du nicht darfst
Soweit das Gesetz es nicht ausdrücklich erlaubt, darfst du nicht:
- die Software verkaufen, vermieten oder verleihen oder Kopien davon gegen Entgelt weitergeben;
- die Software verändern, übersetzen, dekompilieren, disassemblieren oder zurückentwickeln;
- Urheberrechtsvermerke, Marken oder andere Eigentumskennzeichen entfernen oder ändern;
- die Software nutzen, um gegen Gesetze zu verstoßen oder den Chatdienst oder seine Nutzer zu stören;
- technische Schutzmaßnahmen der Software oder des Chatdienstes umgehen.

4. Eigentum
Die Software wird dir zur Nutzung überlassen, nicht verkauft. Alle Rechte an der Software, einschließlich Urheber- und Markenrechten, verbleiben bei Ostravane und seinen Lizenzgebern. Jedes Recht, das dir dieser Vertrag nicht ausdrücklich einräumt, bleibt vorbehalten.

5. Internetverbindung und Verfügbarkeit des Dienstes
Die Software braucht eine funktionierende Internetverbindung und zeigt, was der Chatdienst liefert. Ostravane sichert nicht zu, dass der Dienst jederzeit, vollständig und ohne Unterbrechungen verfügbar ist oder dass er weiterhin mit der Software funktioniert.

6. Keine Gewährleistung
Soweit gesetzlich zulässig, wird die Software kostenlos, „wie besehen“ und ohne ausdrückliche oder stillschweigende Gewähr überlassen, auch nicht für die Eignung zu einem bestimmten Zweck. Die gesetzlichen Rechte von Verbrauchern bleiben unberührt.

7. Haftung
Ostravane haftet unbeschränkt für Vorsatz und grobe Fahrlässigkeit sowie für Schäden an Leben, Körper oder Gesundheit. Bei leichter Fahrlässigkeit haftet Ostravane nur für die Verletzung wesentlicher Pflichten und nur bis zum typischen, vorhersehbaren Schaden. Eine weitergehende Haftung ist ausgeschlossen.

8. Ende des Vertrags
Dieser Vertrag läuft auf unbestimmte Zeit. Er endet von selbst, wenn du gegen ihn verstößt, und du kannst ihn jederzeit beenden, indem du die Software entfernst. Mit dem Ende musst du die Nutzung der Software einstellen und jede Kopie davon löschen.

9. Anwendbares Recht
Für diesen Vertrag gilt das Recht der Bundesrepublik Deutschland unter Ausschluss des UN-Kaufrechts. Zwingende Verbraucherschutzvorschriften des Landes, in dem du lebst, bleiben unberührt.

10. Kontakt und Support
Fragen zu diesem Vertrag oder zur Software kannst du über die Kontaktseite an Ostravane richten: https://ostravane.de/site/contact
`;
