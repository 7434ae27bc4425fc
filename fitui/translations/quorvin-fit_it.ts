<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>Failures</name>
    <message>
        <source>%1 B</source>
        <translation>%1 B</translation>
    </message>
    <message>
        <source>probe</source>
        <translation>analisi</translation>
    </message>
    <message>
        <source>audio</source>
        <translation>audio</translation>
    </message>
    <message>
        <source>pass 1</source>
        <translation>passata 1</translation>
    </message>
    <message>
        <source>pass 2, attempt %1</source>
        <translation>passata 2, tentativo %1</translation>
    </message>
    <message>
        <source>pass 2</source>
        <translation>passata 2</translation>
    </message>
    <message>
        <source>check</source>
        <translation>verifica</translation>
    </message>
    <message>
        <source>commit</source>
        <translation>salvataggio</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>impossibile leggere %1: %2</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 non è un file normale</translation>
    </message>
    <message>
        <source>the output %1 is the input file; change the name pattern</source>
        <translation>il file d'uscita %1 è il file d'ingresso; cambia lo schema del nome</translation>
    </message>
    <message>
        <source>%1 exists already</source>
        <translation>%1 esiste già</translation>
    </message>
    <message>
        <source>the output %1 is not a regular file</source>
        <translation>il file d'uscita %1 non è un file normale</translation>
    </message>
    <message>
        <source>the output folder %1 does not exist</source>
        <translation>la cartella d'uscita %1 non esiste</translation>
    </message>
    <message>
        <source>cannot make a temporary file in %1: %2</source>
        <translation>impossibile creare un file temporaneo in %1: %2</translation>
    </message>
    <message>
        <source>ffmpeg is not installed (Debian: apt install ffmpeg)</source>
        <translation>ffmpeg non è installato (Debian: apt install ffmpeg)</translation>
    </message>
    <message>
        <source>QUORVIN_FFMPEG names %1, which is not a program</source>
        <translation>QUORVIN_FFMPEG indica %1, che non è un programma</translation>
    </message>
    <message>
        <source>ffmpeg failed in %1, killed by %2: %3</source>
        <translation>ffmpeg non è riuscito (%1), terminato da %2: %3</translation>
    </message>
    <message>
        <source>ffmpeg failed in %1, exit %2: %3</source>
        <translation>ffmpeg non è riuscito (%1), uscita %2: %3</translation>
    </message>
    <message>
        <source>this ffmpeg has no %1 encoder</source>
        <translation>questo ffmpeg non ha il codificatore %1</translation>
    </message>
    <message>
        <source>cannot be read as a video: %1</source>
        <translation>non si legge come video: %1</translation>
    </message>
    <message>
        <source>has no video stream</source>
        <translation>non ha un flusso video</translation>
    </message>
    <message>
        <source>has no known running time, so no bitrate can be planned</source>
        <translation>non ha una durata nota, quindi non si può calcolare un bitrate</translation>
    </message>
    <message>
        <source>%1 cannot hold %2 video: choose vp9 or av1</source>
        <translation>%1 non può contenere video %2: scegli vp9 o av1</translation>
    </message>
    <message>
        <source>%1 cannot hold the input's %2 audio</source>
        <translation>%1 non può contenere l'audio %2 del file d'ingresso</translation>
    </message>
    <message>
        <source>the cap of %1 leaves too little for video: the audio takes %2 and the container about %3, which leaves %4 bit/s</source>
        <translation>il limite di %1 lascia troppo poco al video: l'audio occupa %2 e il contenitore circa %3, restano %4 bit/s</translation>
    </message>
    <message>
        <source>the cap of %1 leaves no room for video: the audio takes %2 and the container about %3</source>
        <translation>il limite di %1 non lascia spazio al video: l'audio occupa %2 e il contenitore circa %3</translation>
    </message>
    <message>
        <source>the encoder %1 ignores the bitrate: it made %2 whatever rate it was given, over the cap of %3</source>
        <translation>il codificatore %1 ignora il bitrate: ha prodotto %2 con qualsiasi bitrate, oltre il limite di %3</translation>
    </message>
    <message numerus="yes">
        <source>none of %n attempt(s) fit under the cap of %1; the smallest was %2</source>
        <translation>
            <numerusform>il tentativo non sta sotto il limite di %1; era di %2</numerusform>
            <numerusform>nessuno dei %n tentativi sta sotto il limite di %1; il più piccolo era di %2</numerusform>
        </translation>
    </message>
    <message>
        <source>the encoded file did not read back whole: %1</source>
        <translation>il file codificato non si rilegge intero: %1</translation>
    </message>
    <message>
        <source>%1 appeared during the encode and was kept</source>
        <translation>%1 è comparso durante la codifica ed è stato lasciato</translation>
    </message>
    <message>
        <source>cannot put the finished file at %1: %2</source>
        <translation>impossibile mettere il file finito in %1: %2</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>annullato</translation>
    </message>
    <message>
        <source>; the copied audio alone takes most of the cap</source>
        <translation>; l'audio copiato da solo occupa quasi tutto il limite</translation>
    </message>
    <message>
        <source>; the audio alone takes most of the cap</source>
        <translation>; l'audio da solo occupa quasi tutto il limite</translation>
    </message>
    <message>
        <source>; encoded at %1 kbit/s, the audio would leave %2 bit/s for the video</source>
        <translation>; codificato a %1 kbit/s, l'audio lascerebbe %2 bit/s al video</translation>
    </message>
    <message>
        <source>; an audio rate of %1 kbit/s (%2 kbit/s now) would leave %3 bit/s for the video</source>
        <translation>; un bitrate audio di %1 kbit/s (ora %2 kbit/s) lascerebbe %3 bit/s al video</translation>
    </message>
    <message>
        <source>; no audio rate leaves room under it, but a cap of %1 would, with the audio at %2 kbit/s</source>
        <translation>; nessun bitrate audio lascia spazio sotto questo limite, ma un limite di %1 sì, con l'audio a %2 kbit/s</translation>
    </message>
    <message>
        <source>; a cap of %1 would leave room</source>
        <translation>; un limite di %1 lascerebbe spazio</translation>
    </message>
    <message>
        <source>the cap of %1 is beyond any size this video can use: it would take %2 bit/s of video; choose a smaller cap</source>
        <translation>il limite di %1 è oltre ogni dimensione utile per questo video: servirebbero %2 bit/s di video; scegli un limite più piccolo</translation>
    </message>
    <message>
        <source>%1 cannot hold %2 audio: use %3</source>
        <translation>%1 non può contenere audio %2: usa %3</translation>
    </message>
    <message>
        <source>%1 has no audio track %2</source>
        <translation>%1 non ha la traccia audio %2</translation>
    </message>
</context>
<context>
    <name>Texts</name>
    <message>
        <source>no audio</source>
        <translation>nessun audio</translation>
    </message>
    <message numerus="yes">
        <source>%n audio track(s) at %1 kbit/s %2</source>
        <translation>
            <numerusform>%n traccia audio a %1 kbit/s %2</numerusform>
            <numerusform>%n tracce audio a %1 kbit/s %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n audio track(s) copied</source>
        <translation>
            <numerusform>%n traccia audio copiata</numerusform>
            <numerusform>%n tracce audio copiate</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n subtitle track(s)</source>
        <translation>
            <numerusform>%n traccia di sottotitoli</numerusform>
            <numerusform>%n tracce di sottotitoli</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n attachment(s)</source>
        <translation>
            <numerusform>%n allegato</numerusform>
            <numerusform>%n allegati</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n stream(s) the container cannot hold</source>
        <translation>
            <numerusform>%n flusso che il contenitore non accoglie</numerusform>
            <numerusform>%n flussi che il contenitore non accoglie</numerusform>
        </translation>
    </message>
    <message>
        <source>%1×%2 at %3 fps, as the input's</source>
        <translation>%1×%2 a %3 fps, come l'originale</translation>
    </message>
    <message>
        <source>%1×%2 at %3 fps, smaller than the input's: too few bits per pixel</source>
        <translation>%1×%2 a %3 fps, più piccola dell'originale: troppo pochi bit per pixel</translation>
    </message>
    <message>
        <source>no file was written</source>
        <translation>nessun file è stato scritto</translation>
    </message>
</context>
<context>
    <name>quorvin::fitui::FitWindow</name>
    <message>
        <source>Messaging</source>
        <translation>Messaggistica</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>Posta elettronica</translation>
    </message>
    <message>
        <source>Discs</source>
        <translation>Dischi</translation>
    </message>
    <message>
        <source>File systems</source>
        <translation>File system</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Altro</translation>
    </message>
    <message>
        <source>Add videos</source>
        <translation>Aggiungi video</translation>
    </message>
    <message>
        <source>Videos (*.mp4 *.m4v *.mkv *.webm *.mov *.avi *.mpg *.mpeg *.ts *.m2ts *.mts *.wmv *.flv *.ogv *.3gp);;All files (*)</source>
        <translation>Video (*.mp4 *.m4v *.mkv *.webm *.mov *.avi *.mpg *.mpeg *.ts *.m2ts *.mts *.wmv *.flv *.ogv *.3gp);;Tutti i file (*)</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Cartella d'uscita</translation>
    </message>
    <message>
        <source>Stop the encodes that are running and waiting?</source>
        <translation>Fermare le codifiche in corso e in attesa?</translation>
    </message>
    <message>
        <source>Quorvin Fit</source>
        <translation>Quorvin Fit</translation>
    </message>
    <message>
        <source>&amp;Add…</source>
        <translation>&amp;Aggiungi…</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Rimuovi</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>S&amp;u</translation>
    </message>
    <message>
        <source>Do&amp;wn</source>
        <translation>&amp;Giù</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>A&amp;vvia</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>A&amp;nnulla</translation>
    </message>
    <message>
        <source>Cancel a&amp;ll</source>
        <translation>Annulla &amp;tutto</translation>
    </message>
    <message>
        <source>Open &amp;folder</source>
        <translation>Apri &amp;cartella</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>Ri&amp;produci</translation>
    </message>
    <message>
        <source>Size cap:</source>
        <translation>Limite di dimensione:</translation>
    </message>
    <message>
        <source>Custom size:</source>
        <translation>Dimensione a scelta:</translation>
    </message>
    <message>
        <source>Video codec:</source>
        <translation>Codec video:</translation>
    </message>
    <message>
        <source>Audio (kbit/s):</source>
        <translation>Audio (kbit/s):</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>automatico</translation>
    </message>
    <message>
        <source>Container:</source>
        <translation>Contenitore:</translation>
    </message>
    <message>
        <source>Picture:</source>
        <translation>Immagine:</translation>
    </message>
    <message>
        <source>automatic: scaled for the cap</source>
        <translation>automatica: scalata per il limite</translation>
    </message>
    <message>
        <source>kept as it is</source>
        <translation>lasciata com'è</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualità:</translation>
    </message>
    <message>
        <source>&amp;measure each file against its input (SSIM)</source>
        <translation>&amp;misura ogni file rispetto al suo originale (SSIM)</translation>
    </message>
    <message>
        <source>Measure the quality</source>
        <translation>Misura la qualità</translation>
    </message>
    <message>
        <source>Output folder:</source>
        <translation>Cartella d'uscita:</translation>
    </message>
    <message>
        <source>beside each input</source>
        <translation>accanto a ogni file</translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation>&amp;Scegli…</translation>
    </message>
    <message>
        <source>Name pattern:</source>
        <translation>Schema del nome:</translation>
    </message>
    <message>
        <source>{stem}: the input's name, {cap}: the cap, {ext}: the container's extension, {codec}: the video codec</source>
        <translation>{stem}: il nome del file d'ingresso, {cap}: il limite, {ext}: l'estensione del contenitore, {codec}: il codec video</translation>
    </message>
    <message>
        <source>Files at once:</source>
        <translation>File alla volta:</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Lingua:</translation>
    </message>
    <message>
        <source>the desktop's</source>
        <translation>quella del desktop</translation>
    </message>
    <message>
        <source>Drop videos or folders here, or press Add…. Return starts the queue, Escape stops it, Delete removes the selected rows.</source>
        <translation>Trascina qui video o cartelle, o premi Aggiungi…. Invio avvia la coda, Esc la ferma, Canc rimuove le righe scelte.</translation>
    </message>
    <message>
        <source>Queue</source>
        <translation>Coda</translation>
    </message>
    <message>
        <source>Remove the selected rows</source>
        <translation>Rimuovi le righe scelte</translation>
    </message>
    <message>
        <source>Move the selected row up</source>
        <translation>Sposta su la riga scelta</translation>
    </message>
    <message>
        <source>Move the selected row down</source>
        <translation>Sposta giù la riga scelta</translation>
    </message>
    <message>
        <source>Start the queue</source>
        <translation>Avvia la coda</translation>
    </message>
    <message>
        <source>Cancel the selected rows</source>
        <translation>Annulla le righe scelte</translation>
    </message>
    <message>
        <source>Cancel all</source>
        <translation>Annulla tutto</translation>
    </message>
    <message>
        <source>Open the folder of the selected row's file</source>
        <translation>Apri la cartella del file della riga scelta</translation>
    </message>
    <message>
        <source>Play the selected row's file</source>
        <translation>Riproduci il file della riga scelta</translation>
    </message>
    <message>
        <source>Size cap</source>
        <translation>Limite di dimensione</translation>
    </message>
    <message>
        <source>Custom size</source>
        <translation>Dimensione a scelta</translation>
    </message>
    <message>
        <source>Unit of the custom size</source>
        <translation>Unità della dimensione a scelta</translation>
    </message>
    <message>
        <source>Video codec</source>
        <translation>Codec video</translation>
    </message>
    <message>
        <source>Audio bitrate in kbit/s</source>
        <translation>Bitrate audio in kbit/s</translation>
    </message>
    <message>
        <source>Container</source>
        <translation>Contenitore</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Immagine</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translation>Scegli la cartella d'uscita</translation>
    </message>
    <message>
        <source>Name pattern</source>
        <translation>Schema del nome</translation>
    </message>
    <message>
        <source>Files encoded at once</source>
        <translation>File codificati alla volta</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message numerus="yes">
        <source>%n output file(s) exist already. Replace them?</source>
        <translation>
            <numerusform>%n file d'uscita esiste già. Sostituirlo?</numerusform>
            <numerusform>%n file d'uscita esistono già. Sostituirli?</numerusform>
        </translation>
    </message>
    <message>
        <source>Files are being encoded. Stop them and close? No unfinished file is kept.</source>
        <translation>Ci sono file in codifica. Fermarli e chiudere? Nessun file incompleto viene tenuto.</translation>
    </message>
    <message numerus="yes">
        <source>Quorvin Fit – encoding, %n file(s) done</source>
        <translation>
            <numerusform>Quorvin Fit – in codifica, %n file fatto</numerusform>
            <numerusform>Quorvin Fit – in codifica, %n file fatti</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Quorvin Fit – %n file(s) done, %1 failed</source>
        <translation>
            <numerusform>Quorvin Fit – %n file fatto, %1 non riusciti</numerusform>
            <numerusform>Quorvin Fit – %n file fatti, %1 non riusciti</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Quorvin Fit – %n file(s) done</source>
        <translation>
            <numerusform>Quorvin Fit – %n file fatto</numerusform>
            <numerusform>Quorvin Fit – %n file fatti</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>quorvin::fitui::QueueModel</name>
    <message>
        <source>%1×%2, %3 fps</source>
        <translation>%1×%2, %3 fps</translation>
    </message>
    <message>
        <source>%1 kbit/s</source>
        <translation>%1 kbit/s</translation>
    </message>
    <message>
        <source>probing</source>
        <translation>analisi</translation>
    </message>
    <message>
        <source>waiting; its output would be an input: change the name pattern</source>
        <translation>in attesa; il file d'uscita sarebbe un file d'ingresso: cambia lo schema del nome</translation>
    </message>
    <message>
        <source>waiting; another row writes the same file: change the name pattern</source>
        <translation>in attesa; un'altra riga scrive lo stesso file: cambia lo schema del nome</translation>
    </message>
    <message>
        <source>waiting; %1 exists and is replaced only if you agree</source>
        <translation>in attesa; %1 esiste e viene sostituito solo se lo confermi</translation>
    </message>
    <message>
        <source>waiting; the name pattern gives no file name</source>
        <translation>in attesa; lo schema non dà un nome di file</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>in attesa</translation>
    </message>
    <message>
        <source>audio</source>
        <translation>audio</translation>
    </message>
    <message>
        <source>pass 1</source>
        <translation>passata 1</translation>
    </message>
    <message>
        <source>pass 2, attempt %1 of %2</source>
        <translation>passata 2, tentativo %1 di %2</translation>
    </message>
    <message>
        <source>pass 2, attempt %1</source>
        <translation>passata 2, tentativo %1</translation>
    </message>
    <message>
        <source>checking the file</source>
        <translation>verifica del file</translation>
    </message>
    <message>
        <source>done: %1 B, %2 % of the cap</source>
        <translation>fatto: %1 B, %2 % del limite</translation>
    </message>
    <message>
        <source>done: %1 B, %2 % of the cap, SSIM %3</source>
        <translation>fatto: %1 B, %2 % del limite, SSIM %3</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>non riuscito: %1</translation>
    </message>
    <message>
        <source>cancelled; no file left</source>
        <translation>annullato; nessun file lasciato</translation>
    </message>
    <message>
        <source>%1 %, %2×, %3 left</source>
        <translation>%1 %, %2×, mancano %3</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Durata</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Immagine</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Dimensione</translation>
    </message>
    <message>
        <source>Plan</source>
        <translation>Piano</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Stato</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Avanzamento</translation>
    </message>
    <message>
        <source>saving the file</source>
        <translation>salvataggio del file</translation>
    </message>
</context>
</TS>