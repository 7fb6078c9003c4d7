// The eight views the frame mounts, with the properties it passes them.
// A view that has not landed yet is a plain "coming soon" panel; each one is
// replaced by its real component under the same name and properties.
import { PackBuilderView } from '../features/packBuilder/PackBuilderView';
import { QuickBuildView } from '../features/quickBuild/QuickBuildView';
import type { AutoViewProps, BuilderViewProps } from '../frame/viewProps';

export type {
  StartViewProps,
  GenerateViewProps,
  EnhancerViewProps,
  BuilderViewProps,
  AutoViewProps,
  PlainViewProps,
} from '../frame/viewProps';

export { StartView } from '../features/start/StartView';
export { GenerationWizard } from '../features/generate/GenerationWizard';

export { LibraryView } from '../features/library/LibraryView';

export function AutoProducerView(props: AutoViewProps) {
  return <QuickBuildView apiBaseUrl={props.apiBaseUrl} onKitExported={props.onKitExported} />;
}

export { EnhancerView } from '../features/enhancer/EnhancerView';

export { DetailScannerView } from '../features/library/DetailScannerView';

export { KitFormatsView } from '../features/kitFormats/KitFormatsView';

export function BuilderView(props: BuilderViewProps) {
  return <PackBuilderView {...props} />;
}
