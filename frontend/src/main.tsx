// Start-up order matters: the engine error reporting is installed before
// anything can call the engine, then the agreement gate with the studio
// inside it, beside the hosts of the crop picker and the notices.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { ENGINE_BASE_URL } from './engine/config';
import { installEngineErrorReporting } from './engine/engineClient';
import { AppFrame } from './AppFrame';
import { AgreementGate } from './features/agreement/AgreementGate';
import { CoverCropPickerHost } from './features/coverCrop/CoverCropPickerHost';
import { NoticeHost } from './ui/NoticeHost';

installEngineErrorReporting(ENGINE_BASE_URL);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AgreementGate>
      <AppFrame />
    </AgreementGate>
    <CoverCropPickerHost />
    <NoticeHost />
  </StrictMode>,
);
